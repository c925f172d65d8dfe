#!/usr/bin/env node
// Prints the WCAG contrast ratio of every colour pair the kit's custom properties make: text on
// the surfaces, white on the fills, badge text on its own tint, the focus ring on the surfaces.
// Usage: node bench/ui/contrast.mjs [path to components.css]
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

const file = process.argv[2] ?? join(import.meta.dirname, '../../ui/foundation/components/components.css')
const root = readFileSync(file, 'utf8').match(/:root\s*{([^}]*)}/)?.[1] ?? ''
const declared = Object.fromEntries(
  [...root.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]),
)

function resolve(value) {
  const reference = value.match(/^var\((--[\w-]+)\)$/)
  return reference ? resolve(declared[reference[1]]) : value
}

function rgb(name) {
  const value = name.startsWith('--') ? resolve(declared[name] ?? '') : name
  const hex = value.match(/^#([0-9a-f]{6})$/i)?.[1]
  if (!hex) throw new Error(`${name} is not a six-digit colour (${value})`)
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16))
}

/** `tone` laid at `share` over `base`, as color-mix(in srgb, tone share, transparent) shows. */
const tint = (tone, share, base) => rgb(base).map((c, i) => Math.round(rgb(tone)[i] * share + c * (1 - share)))

function luminance([r, g, b]) {
  const linear = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
}

function ratio(fg, bg) {
  const [a, b] = [luminance(fg), luminance(bg)].sort((x, y) => y - x)
  return (a + 0.05) / (b + 0.05)
}

const hexOf = (c) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`
const surfaces = ['--ui-bg', '--ui-surface', '--ui-surface-raised']
const rows = []
const pair = (what, fg, bg, needed = 4.5) => rows.push({ what, fg: hexOf(fg), bg: hexOf(bg), ratio: ratio(fg, bg), needed })

for (const fill of ['--ui-accent', '--ui-danger']) pair(`white on ${fill}`, rgb('#ffffff'), rgb(fill))
for (const text of ['--ui-text', '--ui-text-muted', '--ui-accent-bright', '--ui-red', '--ui-amber', '--ui-green', '--ui-blue']) {
  for (const surface of surfaces) pair(`${text} on ${surface}`, rgb(text), rgb(surface))
}
pair('--ui-accent-bright on the active sidebar entry', rgb('--ui-accent-bright'), tint('--ui-accent', 0.18, '--ui-surface'))
for (const tone of ['--ui-red', '--ui-muted', '--ui-amber', '--ui-green', '--ui-blue']) {
  for (const surface of surfaces) pair(`${tone} badge on its tint over ${surface}`, rgb(tone), tint(tone, 0.16, surface))
}
for (const surface of surfaces) pair(`--ui-focus-ring against ${surface}`, rgb('--ui-focus-ring'), rgb(surface), 3)

const width = Math.max(...rows.map((row) => row.what.length))
console.log(`${'pair'.padEnd(width)}  fg       bg       ratio  needed`)
for (const row of rows) {
  const mark = row.ratio >= row.needed ? '' : '  BELOW'
  console.log(`${row.what.padEnd(width)}  ${row.fg}  ${row.bg}  ${row.ratio.toFixed(2).padStart(5)}  ${row.needed}:1${mark}`)
}
