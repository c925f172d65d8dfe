import { serviceOrigin } from '../api'
import { DEFAULT_SECTIONS, type SiteSections } from './defaults'

export const SITE_CONTENT_FAILED = '运营内容暂时无法读取'
export const SANDBOX_RUNTIME = 'alipay_sandbox'

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/**
 * Overlays the service's sections on the defaults, field by field. Sections the client does
 * not know are dropped; fields only the service has are kept. Only text fields are taken.
 */
export function mergeSections(answer: unknown, defaults: SiteSections = DEFAULT_SECTIONS): SiteSections {
  const given = isRecord(answer) ? answer : {}
  const merged: SiteSections = {}
  for (const [name, fields] of Object.entries(defaults)) {
    const overlay = given[name]
    const section = { ...fields }
    if (isRecord(overlay)) {
      for (const [field, value] of Object.entries(overlay)) {
        if (typeof value === 'string') section[field] = value
      }
    }
    merged[name] = section
  }
  return merged
}

export interface SiteContentAnswer {
  sections: SiteSections
  runtime: string
}

/** Reads the service's content; fails with the content message for a refused or shapeless answer. */
export async function fetchSiteContent(signal?: AbortSignal): Promise<SiteContentAnswer> {
  const response = await fetch(`${serviceOrigin}/api/site-content`, { cache: 'no-store', signal })
  if (!response.ok) throw new Error(SITE_CONTENT_FAILED)
  let body: unknown
  try {
    body = await response.json()
  } catch (error) {
    if ((error as Error)?.name === 'AbortError') throw error
    throw new Error(SITE_CONTENT_FAILED)
  }
  if (!isRecord(body) || !isRecord(body.sections)) throw new Error(SITE_CONTENT_FAILED)
  return {
    sections: mergeSections(body.sections),
    runtime: typeof body.runtime === 'string' ? body.runtime : '',
  }
}

/** Where an image field's value is shown from. */
export function contentImageUrl(value: string | undefined | null): string {
  const text = value ?? ''
  if (text.startsWith('site-image:')) return `${serviceOrigin}/api/site-images/${encodeURIComponent(text.slice('site-image:'.length))}`
  if (text.startsWith('data:image/')) return text
  return `/assets/${text || 'club-brand.webp'}`
}
