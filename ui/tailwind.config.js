// The page's one look: colour tokens, measures and type sizes of the design.
/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: {
        app: '#f5f3ee',
        surface: '#fff',
        line: '#e3e5df',
        'line-field': '#c9d3cc',
        cream: '#f5f3ee',
        sidebar: '#112e35',
        'sidebar-badge': '#20434a',
        'sidebar-badge-text': '#91c8ba',
        'sidebar-active': '#20434a',
        'sidebar-ring': '#456068',
        'sidebar-dim': '#a9bebd',
        ink: '#183339',
        muted: '#687775',
        accent: '#16776f',
        'accent-foreground': '#fff',
        mint: '#91c8ba',
        'stripe-accent': '#16776f',
        'stripe-accent-light': '#3a958c',
        'stripe-mint': '#91c8ba',
        'stripe-mint-light': '#b7ddd2',
        'disabled-bg': '#e4e7e2',
        'disabled-text': '#89948f',
        path: '#eaf3ef',
        'warning-bg': '#fbf0e9',
        'warning-text': '#a75b44',
        'warning-line': '#a75b44',
        'warning-check': '#dccfc6',
        'warning-step-text': '#e7a38a',
      },
      borderRadius: {
        card: '12px',
        control: '8px',
      },
      fontFamily: {
        sans: ['Poppins', 'system-ui', '-apple-system', 'Segoe UI', 'sans-serif'],
      },
      fontSize: {
        step: ['11.5px', '1.35'],
        badge: ['11px', '1.3'],
        small: ['11px', '1.6'],
        button: ['12px', '1'],
        identity: ['18px', '1.2'],
        heading: ['20px', '1.25'],
        'panel-title': ['20px', '1.5'],
        film: ['25px', '1.25'],
        percent: ['38px', '1'],
      },
      keyframes: {
        stripes: {
          from: { backgroundPosition: '0 0' },
          to: { backgroundPosition: '24px 0' },
        },
      },
      animation: {
        stripes: 'stripes 0.8s linear infinite',
      },
    },
  },
  plugins: [],
}
