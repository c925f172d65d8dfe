// Front door of feature data: polled service resources that other views keep fresh.
export { useFeatureData, raiseFeatureChange, featureKey, loadErrorText, FEATURE_INTERVAL_MS, CONNECTION_LOST_MESSAGE, DATA_UNREADABLE_MESSAGE } from "./useFeatureData";
export type { FeatureData, FeatureDataOptions } from "./useFeatureData";
export { visiblePoller } from "./poller";
export type { Poller, PollTrigger } from "./poller";
export { keepUnchanged } from "./sharing";
