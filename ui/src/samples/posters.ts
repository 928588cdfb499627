// Generated pictures for the development samples: six gradient posters and a logo,
// as SVG data URLs so the samples need nothing from outside the script.

const dataUrl = (svg: string) => 'data:image/svg+xml,' + encodeURIComponent(svg)

const palettes: [string, string, string][] = [
  ['#1d4e57', '#e0a15e', '#f6e7c8'],
  ['#5b2a4d', '#e2735a', '#fde3d3'],
  ['#243b6b', '#58a4b0', '#d8f1ee'],
  ['#3d3a1e', '#b9a44c', '#f3ecc2'],
  ['#123524', '#6fae7f', '#e2f3e4'],
  ['#40222b', '#c6426e', '#f7d6e0'],
]

function poster([dark, warm, light]: [string, string, string], index: number): string {
  const circle = 30 + index * 7
  return dataUrl(
    `<svg xmlns="http://www.w3.org/2000/svg" width="156" height="212" viewBox="0 0 156 212">` +
      `<defs><linearGradient id="g" x1="0" y1="0" x2="0.4" y2="1">` +
      `<stop offset="0" stop-color="${warm}"/><stop offset="1" stop-color="${dark}"/></linearGradient></defs>` +
      `<rect width="156" height="212" fill="url(#g)"/>` +
      `<circle cx="${40 + index * 14}" cy="${70 + index * 6}" r="${circle}" fill="${light}" opacity="0.35"/>` +
      `<rect x="18" y="160" width="120" height="8" rx="4" fill="${light}" opacity="0.9"/>` +
      `<rect x="38" y="176" width="80" height="5" rx="2.5" fill="${light}" opacity="0.6"/>` +
      `</svg>`,
  )
}

export const POSTERS: string[] = palettes.map(poster)

export const RECIPIENT_LOGO = dataUrl(
  `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">` +
    `<rect width="128" height="128" rx="28" fill="#f5f3ee"/>` +
    `<circle cx="64" cy="64" r="38" fill="none" stroke="#91c8ba" stroke-width="10"/>` +
    `<path d="M52 44v40l34-20z" fill="#e0a15e"/></svg>`,
)
