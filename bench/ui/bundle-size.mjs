#!/usr/bin/env node
// Prints the JavaScript each workspace page loads before any view code: the scripts and
// module preloads named by its static page, gzipped. Usage:
//   node bench/ui/bundle-size.mjs [build-dir]      (default: ui/dist; build it first)
import { readFileSync, existsSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { gzipSync } from 'node:zlib'

const dist = resolve(process.argv[2] ?? join(import.meta.dirname, '../../ui/dist'))
if (!existsSync(join(dist, 'user/index.html'))) {
  console.error(`no UI build in ${dist}; run "cd ui && npm run build" first`)
  process.exit(2)
}

const kb = (bytes) => (bytes / 1024).toFixed(1)

function initialScripts(page) {
  const html = readFileSync(join(dist, page), 'utf8')
  const refs = new Set()
  for (const m of html.matchAll(/<script[^>]*\bsrc="([^"]+)"/g)) refs.add(m[1])
  for (const m of html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)) refs.add(m[1])
  for (const m of html.matchAll(/<link[^>]*href="([^"]+)"[^>]*rel="modulepreload"/g)) refs.add(m[1])
  return [...refs]
}

console.log(`UI build: ${dist}`)
console.log('workspace   page                 files  raw KB  gzip KB')
for (const [workspace, page] of [['player', 'user/index.html'], ['worker', 'worker/index.html']]) {
  let raw = 0
  let gz = 0
  const files = initialScripts(page)
  for (const ref of files) {
    const bytes = readFileSync(join(dist, ref.split('?')[0]))
    raw += bytes.length
    gz += gzipSync(bytes, { level: 9 }).length
  }
  console.log(`${workspace.padEnd(11)} ${page.padEnd(20)} ${String(files.length).padStart(5)} ${kb(raw).padStart(7)} ${kb(gz).padStart(8)}`)
}
