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

// Static imports of a built chunk, as absolute paths under the build.
function staticImports(ref) {
  const code = readFileSync(join(dist, ref), 'utf8')
  const dir = ref.slice(0, ref.lastIndexOf('/') + 1)
  const found = []
  for (const m of code.matchAll(/(?:^|[;}\s])import\s*(?:[\w*{}\s,$]+from\s*)?["'`]([^"'`]+\.js)["'`]/g)) found.push(new URL(m[1], `http://x${dir}`).pathname)
  return found
}

// The page chunk the entry loads lazily (the workspace page), with everything it imports.
function workspaceScripts(initial) {
  const entry = initial[0]
  const code = readFileSync(join(dist, entry), 'utf8')
  const dir = entry.slice(0, entry.lastIndexOf('/') + 1)
  const queue = [...code.matchAll(/import\(["'`]([^"'`]+\.js)["'`]\)/g)].map((m) => new URL(m[1], `http://x${dir}`).pathname)
  const seen = new Set(initial)
  const extra = []
  while (queue.length) {
    const ref = queue.shift()
    if (seen.has(ref)) continue
    seen.add(ref)
    extra.push(ref)
    queue.push(...staticImports(ref))
  }
  return extra
}

function measure(files) {
  let raw = 0
  let gz = 0
  for (const ref of files) {
    const bytes = readFileSync(join(dist, ref.split('?')[0]))
    raw += bytes.length
    gz += gzipSync(bytes, { level: 9 }).length
  }
  return { raw, gz }
}

console.log(`UI build: ${dist}`)
console.log('initial JS = scripts and module preloads named by the page (budget: 120 KB gzipped)')
console.log('+ workspace page = plus the lazily loaded workspace page and its imports, before any view')
console.log('workspace   page                 measure            files   raw KB  gzip KB')
for (const [workspace, page] of [['player', 'user/index.html'], ['worker', 'worker/index.html']]) {
  const initial = initialScripts(page)
  const withPage = [...initial, ...workspaceScripts(initial)]
  for (const [label, files] of [['initial JS', initial], ['+ workspace page', withPage]]) {
    const { raw, gz } = measure(files)
    console.log(`${workspace.padEnd(11)} ${page.padEnd(20)} ${label.padEnd(18)} ${String(files.length).padStart(5)} ${kb(raw).padStart(8)} ${kb(gz).padStart(8)}`)
  }
}

// After the workspace page, the gate loads either the frame (signed in) or the login view: each
// is its own chunk, and a first visit fetches one of them. The frame's views load lazily from
// its page table, each its own chunk, the first time their page is shown.
function dynamicImports(ref) {
  const code = readFileSync(join(dist, ref), 'utf8')
  const dir = ref.slice(0, ref.lastIndexOf('/') + 1)
  return [...code.matchAll(/import\(["'`]([^"'`]+\.js)["'`]\)/g)].map((m) => new URL(m[1], `http://x${dir}`).pathname)
}

function withStaticImports(refs, known) {
  const out = []
  const queue = [...refs]
  while (queue.length) {
    const ref = queue.shift()
    if (known.has(ref) || out.includes(ref)) continue
    out.push(ref)
    queue.push(...staticImports(ref))
  }
  return out
}

console.log('first load by entry state (budget: 120 KB gzipped), then each view chunk beyond it')
for (const [workspace, page] of [['player', 'user/index.html'], ['worker', 'worker/index.html']]) {
  const initial = initialScripts(page)
  const base = new Set([...initial, ...workspaceScripts(initial)])
  const stages = [...new Set([...base].flatMap(dynamicImports))].filter((ref) => !base.has(ref))
  if (stages.length === 0) console.log(`${workspace.padEnd(11)} (first load is the workspace page above)`)
  const views = new Set()
  for (const stage of stages) {
    const files = [...base, ...withStaticImports([stage], base)]
    const { raw, gz } = measure(files)
    console.log(`${workspace.padEnd(11)} + ${stage.padEnd(38)} first load ${String(files.length).padStart(3)} files ${kb(raw).padStart(8)} ${kb(gz).padStart(8)}`)
    const loaded = new Set(files)
    for (const ref of files) for (const target of dynamicImports(ref)) if (!loaded.has(target) && !stages.includes(target)) views.add(`${target}|${[...loaded].join(',')}`)
  }
  const shown = new Set()
  for (const entry of views) {
    const [ref, loadedList] = entry.split('|')
    if (shown.has(ref)) continue
    shown.add(ref)
    const own = withStaticImports([ref], new Set(loadedList.split(',')))
    const { raw, gz } = measure(own)
    console.log(`${workspace.padEnd(11)}   view chunk ${ref.padEnd(36)} ${String(own.length).padStart(3)} files ${kb(raw).padStart(8)} ${kb(gz).padStart(8)}`)
  }
}
