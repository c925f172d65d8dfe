// The loading state as static HTML, written into every page by the build. It must stay
// identical to what <LoadingScreen> renders for the same message, so the hand-over from the
// static page to the running UI does not flicker (a test compares the two).

export const BRAND_NAME = '澜岳电竞'
export const BRAND_IMAGE = '/assets/club-brand.webp'
export const DEFAULT_LOADING_MESSAGE = '正在加载，请稍候…'
export const PLAYER_OPENING_MESSAGE = '正在打开用户端…'
export const WORKER_OPENING_MESSAGE = '正在打开打手端…'

const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

export function loadingScreenHtml(message: string = DEFAULT_LOADING_MESSAGE): string {
  return (
    '<div class="orvex-loading" aria-busy="true">' +
    '<div class="orvex-loading__panel" role="status" aria-live="polite">' +
    '<div class="orvex-loading__brand">' +
    `<img class="orvex-loading__logo" src="${BRAND_IMAGE}" width="56" height="56" alt=""/>` +
    `<span class="orvex-loading__name">${BRAND_NAME}</span>` +
    '</div>' +
    '<span class="orvex-loading__spinner" aria-hidden="true"></span>' +
    `<p class="orvex-loading__message">${escapeHtml(message)}</p>` +
    '</div>' +
    '</div>'
  )
}
