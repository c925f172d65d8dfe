// Launch -> first contentful paint and resident memory: the shell against a bare WebKitGTK window.
// usage: node launch.mjs [--smoke] <orvex-client> <orvex-bench-bare> <static page URL> [runs] [scripted page URL]
// --smoke: one launch of each side, no warm-up and no settling, to prove the bench still runs (its
// figures mean nothing); any launch that fails to paint, to be measured or to end fails the run.
// The scripted page is the same start page with its module scripts kept, in the bare window: it shows
// how much of the difference the scripts make without anything of the shell. Each side runs once more
// with WebKit's compositing off: the difference between the two runs is what the page costs on the
// accelerated path (here Mesa's software GL), apart from what the page itself holds.
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'

const args = process.argv.slice(2)
const smoke = args[0] === '--smoke'
if (smoke) args.shift()
const [shell, bare, page, runsArg, scriptedPage] = args
const runs = smoke ? 1 : Number(runsArg || 7)
// How long each launch may take to paint, and its process tree to end once asked to.
const paintTimeoutMs = 30000
const endTimeoutMs = 30000

function stat(pid) {
  // Fields after the command name: state, ppid, process group, ...
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const [state, ppid, group] = text.slice(text.lastIndexOf(')') + 2).split(' ')
  return { state, ppid: Number(ppid), group: Number(group) }
}

function descendants(root) {
  const parents = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      parents.set(Number(name), stat(name).ppid)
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
      if (pid === root && !/^Pss:/m.test(rollup)) throw new Error(`no PSS in /proc/${pid}/smaps_rollup`)
      const name = pid === root ? 'app' : readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
      const processPss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] || 0)
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] || 0)
      pss += processPss
      byProcess[name] = (byProcess[name] || 0) + processPss
    } catch (error) {
      // A child may end while the tree is read; the app itself is alive and must be readable.
      if (pid === root) throw new Error(`cannot read the memory of ${root}: ${error.message}`)
    }
  }
  return { rss, pss, byProcess }
}

// Each launch leads a process group of its own, which WebKit's network and web processes join; they
// outlive the app by a moment (and are no longer its children then), still writing to its data folder.
// Zombies count as ended: they hold no files, and nothing here may reap them.
function groupMembers(group) {
  const members = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const { state, group: of } = stat(name)
      if (of === group && state !== 'Z' && state !== 'X') members.push(Number(name))
    } catch {}
  }
  return members
}

// WebKit processes of other launches on the machine (other people's shells, tests) while memory is
// read: they share library pages with this launch and so lower its PSS.
function outsideWebKit(group) {
  let count = 0
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      if (stat(name).group !== group && readFileSync(`/proc/${name}/comm`, 'utf8').startsWith('WebKit')) count++
    } catch {}
  }
  return count
}

function describe(pids) {
  return pids.map((pid) => {
    try {
      return `${pid} ${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()}`
    } catch {
      return `${pid}`
    }
  }).join(', ')
}

async function groupEnded(group, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const left = groupMembers(group)
    if (left.length === 0) return []
    if (Date.now() >= deadline) return left
    await sleep(50)
  }
}

let running = null
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    if (running) try { process.kill(-running, 'SIGKILL') } catch {}
    process.exit(1)
  })
}

// Asks the launch to end and waits until its whole process tree has, so that its data folder can go.
async function endLaunch(child, command) {
  const group = child.pid
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
  const left = await groupEnded(group, endTimeoutMs)
  if (left.length === 0) return
  try { process.kill(-group, 'SIGKILL') } catch {}
  await groupEnded(group, endTimeoutMs)
  throw new Error(`${command}: its processes (${describe(left)}) had not ended ${endTimeoutMs / 1000} s after SIGTERM`)
}

async function measure(command, args, env = {}) {
  const data = mkdtempSync(join(tmpdir(), 'orvex-bench-'))
  const started = Date.now()
  const child = spawn(command, args, {
    env: { ...process.env, ...env, XDG_DATA_HOME: data }, stdio: ['ignore', 'pipe', 'ignore'], detached: true,
  })
  running = child.pid
  const exited = new Promise((resolve) => child.once('exit', resolve))
  try {
    const paint = await new Promise((resolve, reject) => {
      let out = ''
      const timer = setTimeout(() => reject(new Error(`${command}: no first paint within ${paintTimeoutMs / 1000} s`)), paintTimeoutMs)
      child.once('error', (error) => { clearTimeout(timer); reject(error) })
      child.stdout.on('data', (chunk) => {
        out += chunk
        const match = /first-paint ([\d.]+) navigation-start ([\d.]+) response-end ([-\d.]+) dom-interactive ([-\d.]+) dom-loaded ([-\d.]+) load ([-\d.]+)\n/.exec(out)
        if (match) {
          clearTimeout(timer)
          const [paint, navigation, response, interactive, loaded, load] = match.slice(1).map(Number)
          // A page that never arrived (a refused connection, a bad address) still paints an empty
          // document: that is no measurement of the page.
          if (response < 0) return reject(new Error(`${command} ${args.join(' ')}: the page did not load`))
          resolve({ paint, navigation, milestones: { response, interactive, loaded, load, paint: paint - navigation } })
        }
      })
      exited.then((code) => { clearTimeout(timer); reject(new Error(`${command} exited (${code}) before painting`)) })
    })
    if (!smoke) await sleep(2000)  // let the page settle before reading memory
    return { paintMs: paint.paint - started, navigationMs: paint.navigation - started, milestones: paint.milestones,
             ...memoryKiB(child.pid), crowded: outsideWebKit(child.pid) > 0 }
  } finally {
    try {
      if (child.pid !== undefined) await endLaunch(child, command)
    } finally {
      running = null
      rmSync(data, { recursive: true, force: true })
    }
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
if (!smoke) for (const side of names) await measure(...sides[side])
for (let i = 0; i < runs; i++) {
  // Rotate the order so that no side always runs on a warmer machine.
  const order = names.map((_, k) => names[(k + i) % names.length])
  for (const side of order) results[side].push(await measure(...sides[side]))
}

if (smoke) console.log('smoke run: one unsettled launch of each side; the figures below mean nothing')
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
console.log(`resident memory of the process tree ${smoke ? 'at' : '2 s after'} first paint (median, MiB; -nc: compositing off):`)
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
const crowded = names.reduce((sum, side) => sum + results[side].filter((r) => r.crowded).length, 0)
if (crowded > 0) {
  console.log(`  note: other WebKit processes ran on this machine during ${crowded} of ${names.length * runs} ` +
    'memory readings; PSS figures are low by what they shared')
}
// A library page that a process outside the launch also maps counts only in part towards PSS, so
// on a shared machine PSS moves with whatever else runs. RSS does not, though it counts a page the
// launch's own processes share once per process.
const rssOf = (side) => median(results[side].map((r) => r.rss))
console.log(`  RSS ratio shell / bare: ${(rssOf('shell') / rssOf('bare')).toFixed(2)}` +
  (scriptedPage ? `; shell / scripted: ${(rssOf('shell') / rssOf('scripted')).toFixed(2)}` : ''))
