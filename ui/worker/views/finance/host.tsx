// The finance host the income, withdrawals and deposit views share: it loads the finance
// state, shows "财务中心" until it is ready, and draws the finance dialog the route names.
import { createContext, useCallback, useContext, useMemo, type ReactNode } from "react";
import { apiRequest, raiseUiEvent, UI_EVENTS, UnconfirmedAnswer } from "../../../foundation/api";
import { Button, Notice, Panel } from "../../../foundation/components";
import { useFeatureData } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions, useFrameLocation, useFrameStatus } from "../../../foundation/frame";
import { FinanceDialogs } from "./dialogs";
import { ExitSettlementDialog } from "./ExitSettlement";
import { asRow, depositGuard, rowsOf, type Row } from "./rules";
import "./finance.css";

export interface FinanceHostValue {
  state: Row;
  refresh: () => void;
  install: (state: Row) => void;
  /** Opens a finance dialog, optionally for a row. */
  openDialog: (dialog: string, record?: string) => void;
  /** Sends a finance action; resolves to the new state, or null while the same one is out. */
  save: (action: string, fields: Row) => Promise<Row | null>;
}

const FinanceContext = createContext<FinanceHostValue | null>(null);

export function useFinanceHost(): FinanceHostValue {
  const value = useContext(FinanceContext);
  if (!value) throw new Error("finance views run inside the finance host");
  return value;
}

/** The finance state's shape is trusted only as an object. */
const readState = (answer: unknown): Row | null => asRow(answer);

export const FINANCE_DIALOGS = new Set(["income-detail", "withdraw", "payout-account", "withdraw-detail", "deposit-pay", "deposit-return", "deposit-detail", "exit-settlement"]);

/** Looks a row up among order income, gift income, withdrawals and deposits. */
export function findRecord(state: Row, id: string | undefined): Row | null {
  if (!id) return null;
  for (const list of [state.orders, state.giftIncome, state.withdrawals, state.deposits]) {
    const found = rowsOf(list).find((row) => String(row.id) === id);
    if (found) return found;
  }
  return null;
}

export function FinanceHost({ intervalMs, children }: { intervalMs: number; children: ReactNode }) {
  const account = useFrameAccount();
  const { go, notify, runner } = useFrameActions();
  const { page, params } = useFrameLocation();
  const { ready: frameReady } = useFrameStatus();
  const finance = useFeatureData<Row | null>({
    role: "worker", accountId: String(account.id), path: "/api/finance", initial: null, feature: "finance", intervalMs, read: readState,
  });
  const { install, refresh } = finance;

  const openDialog = useCallback((dialog: string, record?: string) => {
    go(`worker/${page.path}`, record ? { finance: dialog, record } : { finance: dialog });
  }, [go, page.path]);

  const save = useCallback(async (action: string, fields: Row): Promise<Row | null> => {
    const result = await runner.run(`finance:${action}:${JSON.stringify(fields)}`, async (requestId) => {
      const answer = await apiRequest(`/api/finance/actions/${action}`, { method: "POST", body: { ...fields, requestId } });
      const next = readState(answer);
      if (!next || !Array.isArray(next.withdrawals)) throw new UnconfirmedAnswer();
      return next;
    });
    if (result === null) return null;
    install(result);
    raiseUiEvent(UI_EVENTS.refresh);
    notify(action === "withdraw" ? "提现申请已提交，等待管理员审核" : "资金记录已保存");
    return result;
  }, [runner, install, notify]);

  const state = finance.data;
  const value = useMemo<FinanceHostValue | null>(
    () => (state ? { state, refresh, install: (next: Row) => install(next), openDialog, save } : null),
    [state, refresh, install, openDialog, save],
  );

  if (!value) {
    return (
      <Panel title="财务中心" className="finance-loading">
        {finance.error ? (
          <>
            <Notice tone="error" icon="alert">{finance.error}</Notice>
            <Button onClick={refresh}>重试</Button>
          </>
        ) : (
          <p role="status">正在读取资金记录…</p>
        )}
      </Panel>
    );
  }
  const dialog = params.finance ?? params.overlay;
  const shown = frameReady && dialog && FINANCE_DIALOGS.has(dialog) ? dialog : null;
  return (
    <FinanceContext.Provider value={value}>
      {children}
      {shown === "exit-settlement" ? <ExitSettlementDialog /> : shown ? <FinanceDialogs dialog={shown} record={findRecord(value.state, params.record)} /> : null}
    </FinanceContext.Provider>
  );
}

/** A button that opens a finance dialog; disabled with the guard's text when it may not open. */
export function FinanceButton({ label, dialog, record, variant }: { label: string; dialog: string; record?: string; variant?: "primary" | "ghost" }) {
  const { state, openDialog } = useFinanceHost();
  const guard = depositGuard(state, dialog);
  return (
    <Button variant={variant} disabled={Boolean(guard)} title={guard || undefined} onClick={() => openDialog(dialog, record)}>
      {label}
    </Button>
  );
}
