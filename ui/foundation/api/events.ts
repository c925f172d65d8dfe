// UI events are plain named events on the window, so any part of the UI can listen
// without importing the part that raises them.

export const UI_EVENTS = {
  writes: 'orvex:writes',
  expired: 'orvex:expired',
  identity: 'orvex:identity',
  windowsUpdateRequired: 'orvex:windows-update-required',
  navigate: 'orvex:navigate',
  refresh: 'orvex:refresh',
  featureChange: 'orvex-feature-change',
  walletChanged: 'orvex:wallet-changed',
  bookingTime: 'orvex:booking-time',
  customerChatInbox: 'orvex:customer-chat-inbox',
  openCustomerConversation: 'orvex:open-customer-conversation',
  siteContent: 'orvex:site-content',
} as const

export type UiEventName = (typeof UI_EVENTS)[keyof typeof UI_EVENTS]

/** Raises a UI event; with a payload it is a CustomEvent whose `detail` is the payload. */
export function raiseUiEvent(name: string, payload?: unknown): void {
  if (typeof window === 'undefined') return
  const event = payload === undefined ? new Event(name) : new CustomEvent(name, { detail: payload })
  window.dispatchEvent(event)
}

/** Listens to a UI event; returns the function that stops listening. */
export function onUiEvent(name: string, listener: (event: Event) => void): () => void {
  window.addEventListener(name, listener)
  return () => window.removeEventListener(name, listener)
}
