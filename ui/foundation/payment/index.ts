// The one payment panel every payable kind goes through.
export { PaymentPanel, type PaymentPanelProps, type QuickPay } from "./PaymentPanel";
export {
  CHANNEL_NAMES, balanceAllowed, balanceLabel, cashierAddressOk, countdownText, endedTexts, gatewayHosts, mergeAttempt,
  pollDelay, priceCents, secondsLeft, yuanText, type Attempt, type Channel, type PaymentKind,
} from "./rules";
