// Launch -> first contentful paint and resident memory: the shell against a bare WebKitGTK window.
// usage: node launch.mjs <orvex-client> <orvex-bench-bare> <static page URL> [runs] [scripted page URL]
// The scripted page is the same start page with its module scripts kept, in the bare window: it shows
// how much of the difference the scripts make without anything of the shell. Each side runs once more
// with WebKit's compositing off: the difference between the two runs is what the page costs on the
// accelerated path (here Mesa's software GL), apart from what the page itself holds.
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'

const [shell, bare, page, runsArg, scriptedPage] = process.argv.slice(2)
const runs = Number(runsArg || 7)

function descendants(root) {
  const parents = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      parents.set(Number(name), ppid)
    } catch {}
  }
  const tree = [root]
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid)
  }
  return tree
}

// Totals of the process tree, and PSS per kind of process (the app, WebKit's web and network
// processes), so that a difference can be placed.
function memoryKiB(root) {
  let rss = 0, pss = 0
  const byProcess = {}
  for (const pid of descendants(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      const name = pid === root ? 'app' : readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
      const processPss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] || 0)
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] || 0)
      pss += processPss
      byProcess[name] = (byProcess[name] || 0) + processPss
    } catch {}
  }
  return { rss, pss, byProcess }
}

async function measure(command, args, env = {}) {
  const data = mkdtempSync(join(tmpdir(), 'orvex-bench-'))
  const started = Date.now()
  const child = spawn(command, args, { env: { ...process.env, ...env, XDG_DATA_HOME: data }, stdio: ['ignore', 'pipe', 'ignore'] })
  try {
    const paint = await new Promise((resolve, reject) => {
      let out = ''
      const timer = setTimeout(() => reject(new Error(`${command}: no first paint within 30 s`)), 30000)
      child.stdout.on('data', (chunk) => {
        out += chunk
        const match = /first-paint ([\d.]+) navigation-start ([\d.]+) response-end ([-\d.]+) dom-interactive ([-\d.]+) dom-loaded ([-\d.]+) load ([-\d.]+)\n/.exec(out)
        if (match) {
          clearTimeout(timer)
          const [paint, navigation, response, interactive, loaded, load] = match.slice(1).map(Number)
          resolve({ paint, navigation, milestones: { response, interactive, loaded, load, paint: paint - navigation } })
        }
      })
      child.once('exit', () => reject(new Error(`${command} exited before painting`)))
    })
    await sleep(2000)  // let the page settle before reading memory
    return { paintMs: paint.paint - started, navigationMs: paint.navigation - started, milestones: paint.milestones, ...memoryKiB(child.pid) }
  } finally {
    child.kill('SIGTERM')
    await Promise.race([new Promise((r) => child.once('exit', r)), sleep(3000)])
    rmSync(data, { recursive: true, force: true })
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const sides = { shell: [shell, ['--report-first-paint']], bare: [bare, [page]] }
if (scriptedPage) sides.scripted = [bare, [scriptedPage]]
const unaccelerated = { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }
for (const side of Object.keys(sides)) sides[`${side}-nc`] = [...sides[side], unaccelerated]
const names = Object.keys(sides)
const results = Object.fromEntries(names.map((side) => [side, []]))
// A warm-up run of each fills the page cache so that the first measured run is not an outlier.
for (const side of names) await measure(...sides[side])
for (let i = 0; i < runs; i++) {
  // Rotate the order so that no side always runs on a warmer machine.
  const order = names.map((_, k) => names[(k + i) % names.length])
  for (const side of order) results[side].push(await measure(...sides[side]))
}

console.log(`launch -> first contentful paint, ${runs} runs each (ms):`)
for (const side of names) {
  console.log(`  ${side.padEnd(11)} ${results[side].map((r) => r.paintMs.toFixed(0)).join(' ')}  median ${median(results[side].map((r) => r.paintMs)).toFixed(0)}`)
}
console.log('  of which launch -> navigation start (median): ' +
  names.map((side) => `${side} ${median(results[side].map((r) => r.navigationMs)).toFixed(0)}`).join(', '))
// Where the time after navigation start goes: the document's last byte, the end of parsing (module
// scripts run after it), DOMContentLoaded, the load event and the first contentful paint.
console.log('  after navigation start (median ms): ' + names.map((side) => {
  const at = (key) => median(results[side].map((r) => r.milestones[key])).toFixed(0)
  return `${side} response ${at('response')} interactive ${at('interactive')} dom-loaded ${at('loaded')} load ${at('load')} paint ${at('paint')}`
}).join('; '))
const ratio = median(results.shell.map((r) => r.paintMs)) / median(results.bare.map((r) => r.paintMs))
console.log(`  ratio shell / bare (medians): ${ratio.toFixed(2)}  (goal <= 1.10)`)
if (scriptedPage) {
  const scripted = median(results.scripted.map((r) => r.paintMs)) / median(results.bare.map((r) => r.paintMs))
  console.log(`  ratio scripted / bare (medians): ${scripted.toFixed(2)}`)
}
console.log('resident memory of the process tree 2 s after first paint (median, MiB; -nc: compositing off):')
for (const side of names) {
  const rss = median(results[side].map((r) => r.rss)) / 1024
  const pss = median(results[side].map((r) => r.pss)) / 1024
  console.log(`  ${side.padEnd(11)} RSS ${rss.toFixed(1)}  PSS ${pss.toFixed(1)}`)
  const names = [...new Set(results[side].flatMap((r) => Object.keys(r.byProcess)))].sort()
  console.log('        PSS by process: ' + names.map((name) =>
    `${name} ${(median(results[side].map((r) => r.byProcess[name] || 0)) / 1024).toFixed(1)}`).join(', '))
}
const pssOf = (side) => median(results[side].map((r) => r.pss))
console.log(`  PSS ratio shell / bare: ${(pssOf('shell') / pssOf('bare')).toFixed(2)}  (goal <= 1.15); ` +
  `compositing off: ${(pssOf('shell-nc') / pssOf('bare-nc')).toFixed(2)}`)
if (scriptedPage) {
  console.log(`  PSS ratio scripted / bare: ${(pssOf('scripted') / pssOf('bare')).toFixed(2)}; ` +
    `compositing off: ${(pssOf('scripted-nc') / pssOf('bare-nc')).toFixed(2)}; ` +
    `shell / scripted: ${(pssOf('shell') / pssOf('scripted')).toFixed(2)}, compositing off ${(pssOf('shell-nc') / pssOf('scripted-nc')).toFixed(2)}`)
}
