// The page's small drawings, kept in the script as SVG data URLs so nothing else is fetched.

const svg = (body: string, width: number, height: number) =>
  'data:image/svg+xml,' +
  encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${body}</svg>`,
  )

export const DONE_MARKER = svg(
  '<circle cx="14" cy="14" r="14" fill="#20434a"/><path d="M9 14.5l3.4 3.4L19 11" fill="none" stroke="#91c8ba" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>',
  28,
  28,
)

export const CHECK_TICK = svg(
  '<rect width="18" height="18" rx="3.5" fill="#16776f"/><path d="M5 9.2l2.7 2.7L13 6.6" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>',
  18,
  18,
)

export const CHEVRON = svg(
  '<path d="M0.75 0.75L3.5 3.85L6.25 0.75" fill="none" stroke="#687775" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>',
  7,
  4.6,
)

export const UPLOAD_ARROW = svg(
  '<path d="M5 9V1.5M1.5 5L5 1.5L8.5 5" fill="none" stroke="#16776f" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>',
  10,
  10,
)

// A film strip: two columns of six perforations, a frame and a play triangle.
const perforations = [10, 25, 40, 55, 70, 85]
  .map(
    (y) =>
      `<rect x="6" y="${y}" width="7" height="6" rx="1.5" fill="#16776f" opacity="0.55"/>` +
      `<rect x="65" y="${y}" width="7" height="6" rx="1.5" fill="#16776f" opacity="0.55"/>`,
  )
  .join('')

export const POSTER_PLACEHOLDER = svg(
  `<rect width="78" height="106" fill="#eaf3ef"/>${perforations}` +
    '<rect x="19" y="18" width="40" height="70" rx="3" fill="none" stroke="#16776f" stroke-width="2"/>' +
    '<path d="M33 43v20l16-10z" fill="#16776f"/>',
  78,
  106,
)
