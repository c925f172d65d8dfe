// Front door of the worker frame: the entry view and what its views read from it.
export { Platform } from "./WorkerFrame";
export { useWorkerActions, usePeople, QUALIFICATION_PENDING } from "./model";
export type { WorkerActions } from "./model";
export { useQualification, nextStep, depositMet } from "./qualification";
export type { Qualification, NextStep } from "./qualification";
export { PAGES, OVERLAYS, ORDER_BOUND, ORDER_ACTIONS, NAV_GROUPS, WORKER_TABLES, WORKSPACE_LABEL } from "./tables";
export type { WorkerPageDef } from "./tables";
