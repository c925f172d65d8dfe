// Front door of the site content: defaults, the provider and how content images are shown.
export { DEFAULT_SECTIONS, OWN_IMAGES } from './defaults'
export type { SiteFields, SiteSections } from './defaults'
export { mergeSections, contentImageUrl, fetchSiteContent, SITE_CONTENT_FAILED, SANDBOX_RUNTIME } from './merge'
export {
  SiteContentProvider,
  SandboxBanner,
  useSiteSection,
  siteSection,
  useSiteContent,
  useDocumentTitle,
  SITE_CONTENT_INTERVAL_MS,
} from './SiteContentProvider'
export type { SiteContext } from './SiteContentProvider'
export { ContentImage } from './ContentImage'
export type { ContentImageProps } from './ContentImage'
