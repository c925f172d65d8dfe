import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { UI_EVENTS } from '../api'
import { keepUnchanged } from '../feature-data'
import { DEFAULT_SECTIONS, type SiteFields, type SiteSections } from './defaults'
import { fetchSiteContent, SANDBOX_RUNTIME } from './merge'
import './content.css'

export const SITE_CONTENT_INTERVAL_MS = 30_000

export interface SiteContext {
  sections: SiteSections
  /** Fetch the service's content now. */
  refresh: () => void
  /** Text of the last failure; empty after a good fetch. */
  error: string
  /** The service's run mode ("alipay_sandbox" shows the sandbox banner). */
  runtime: string
}

const SiteContentContext = createContext<SiteContext>({
  sections: DEFAULT_SECTIONS,
  refresh: () => {},
  error: '',
  runtime: '',
})

const EMPTY_SECTION: SiteFields = Object.freeze({}) as SiteFields

/** Merged fields of one section (empty for an unknown name). */
export function useSiteSection(name: string): SiteFields {
  return useContext(SiteContentContext).sections[name] ?? EMPTY_SECTION
}

/** `siteSection(name)` gives one merged section; without a name, the whole context. */
export function siteSection(): SiteContext
export function siteSection(name: string): SiteFields
export function siteSection(name?: string): SiteContext | SiteFields {
  const context = useContext(SiteContentContext)
  return name === undefined ? context : (context.sections[name] ?? EMPTY_SECTION)
}

/** The whole site content context. */
export function useSiteContent(): SiteContext {
  return useContext(SiteContentContext)
}

export function SandboxBanner() {
  return (
    <div className="orvex-sandbox-banner" role="status">
      支付宝官方沙箱 · 虚拟资金 · 独立测试库
    </div>
  )
}

/** Keeps the operations content fresh for everything inside it. */
export function SiteContentProvider({ children }: { children?: ReactNode }) {
  const [sections, setSections] = useState<SiteSections>(DEFAULT_SECTIONS)
  const [runtime, setRuntime] = useState('')
  const [error, setError] = useState('')
  const controller = useRef<AbortController | null>(null)
  const latest = useRef(0)
  const shown = useRef({ sections, runtime, error })
  const show = useCallback((next: { sections: SiteSections; runtime: string; error: string }) => {
    const current = shown.current
    shown.current = next
    if (next.sections !== current.sections) setSections(next.sections)
    if (next.runtime !== current.runtime) setRuntime(next.runtime)
    if (next.error !== current.error) setError(next.error)
  }, [])

  const refresh = useCallback(() => {
    const shared = controller.current
    if (!shared || shared.signal.aborted) return
    const sequence = ++latest.current
    fetchSiteContent(shared.signal).then(
      (answer) => {
        if (sequence !== latest.current || shared.signal.aborted) return
        // Equal content keeps the shown objects and sets no state, so a quiet refresh draws
        // nothing (even an update that ends unchanged can cost a render).
        const next = { sections: keepUnchanged(shown.current.sections, answer.sections), runtime: answer.runtime, error: '' }
        show(next)
      },
      (failure: unknown) => {
        if (shared.signal.aborted || sequence !== latest.current) return
        if ((failure as Error)?.name === 'AbortError') return
        show({ ...shown.current, error: (failure as Error)?.message || String(failure) })
      },
    )
  }, [show])

  useEffect(() => {
    // One cancellation for every fetch of this provider, used when it closes.
    const shared = new AbortController()
    controller.current = shared
    const visible = () => document.visibilityState === 'visible'
    const onVisibility = () => {
      if (visible()) refresh()
    }
    refresh()
    const timer = setInterval(() => {
      if (visible()) refresh()
    }, SITE_CONTENT_INTERVAL_MS)
    window.addEventListener('focus', refresh)
    window.addEventListener(UI_EVENTS.siteContent, refresh)
    document.addEventListener('visibilitychange', onVisibility)
    return () => {
      shared.abort()
      clearInterval(timer)
      window.removeEventListener('focus', refresh)
      window.removeEventListener(UI_EVENTS.siteContent, refresh)
      document.removeEventListener('visibilitychange', onVisibility)
    }
  }, [refresh])

  // The one owner of the window title: the brand name, after the page's own words when a
  // workspace frame names them.
  const brandName = sections.brand?.name ?? ''
  const [pageTitle, setPageTitle] = useState('')
  useEffect(() => {
    const title = [pageTitle, brandName].filter(Boolean).join(' · ')
    if (title) document.title = title
  }, [pageTitle, brandName])

  const value = useMemo(() => ({ sections, refresh, error, runtime }), [sections, refresh, error, runtime])
  return (
    <SiteContentContext.Provider value={value}>
      <PageTitleContext.Provider value={setPageTitle}>
        {children}
        {runtime === SANDBOX_RUNTIME && <SandboxBanner />}
      </PageTitleContext.Provider>
    </SiteContentContext.Provider>
  )
}

const PageTitleContext = createContext<((title: string) => void) | null>(null)

/**
 * Names the shown page in the window title ("{title} · {brand name}"). Outside a provider
 * (tests of a lone frame) the hook writes the title itself.
 */
export function useDocumentTitle(title: string): void {
  const setPageTitle = useContext(PageTitleContext)
  const brandName = useContext(SiteContentContext).sections.brand?.name ?? ''
  useEffect(() => {
    if (!setPageTitle) {
      document.title = [title, brandName].filter(Boolean).join(' · ')
      return
    }
    setPageTitle(title)
    return () => setPageTitle('')
  }, [setPageTitle, title, brandName])
}
