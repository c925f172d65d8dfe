// @vitest-environment node
import { execFileSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const here = (path: string) => fileURLToPath(new URL('../public/' + path, import.meta.url))

// Image sizes the content and the loading screen rely on.
const SIZES: Array<[string, string]> = [
  ['club-brand.webp', '616x616'],
  ['club-northstar-v23.webp', '1254x1254'],
  ['club-hawk-v23.webp', '1254x1254'],
  ['club-nightsail-v23.webp', '1254x1254'],
  ['club-aurora-v23.webp', '1254x1254'],
  ['club-graywolf-v23.webp', '1254x1254'],
  ['club-aurora.webp', '1254x1254'],
  ['club-graywolf.webp', '1254x1254'],
  ['club-hawk.webp', '1254x1254'],
  ['club-nightsail.webp', '1254x1254'],
  ['club-northstar.webp', '1254x1254'],
  ['club-hero.webp', '1986x792'],
  ['club-newcomer-live.png', '2003x785'],
  ['club-newcomer.webp', '2003x785'],
  ['club-recruit.webp', '1681x936'],
]

const identify = (file: string) => execFileSync('identify', ['-format', '%m %wx%h\\n', here(file)], { encoding: 'utf8' }).trim()

describe('artwork', () => {
  it.each(SIZES)('%s is %s', (name, size) => {
    const format = name.endsWith('.png') ? 'PNG' : 'WEBP'
    expect(identify(`assets/${name}`)).toBe(`${format} ${size}`)
  })

  it('favicon.ico holds the 16, 24, 32, 48, 64 and 256 px images', () => {
    const sizes = identify('favicon.ico').split('\n').map((line) => line.split(' ')[1])
    expect(sizes.sort()).toEqual(['16x16', '24x24', '256x256', '32x32', '48x48', '64x64'].sort())
  })
})
