import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { apiRequest, ApiError, onUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Button, Checkbox, Field, Notice, PageHeading, Panel, quantityLabel, TextArea, TextInput, TextLink } from "../../../foundation/components";
import { useFrameAccount, useFrameActions, useRecord, type Row } from "../../../foundation/frame";
import { markDraft } from "../../../foundation/session";
import { useBooking, usePeople, usePlayerActions, usePlayerChoices, usePromotions } from "../../frame";
import {
  breakdownRows, checkScreenshots, clampQuantity, creationBody, discountRows, NOW_OPTION, PLATFORM_PICK, quantityFieldLabel, quantityHelp,
  quoteBody, SERVERS, timeOptions, type ComposerValues, type Quote, type Screenshot,
} from "./quote";
import { WorkerPicker } from "./WorkerPicker";
import "./checkout.css";

interface QuoteState {
  quote: Quote | null;
  error: string;
  pendingOrder: string;
  loading: boolean;
}

const rowList = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((v): v is Row => typeof v === "object" && v !== null) : []);

function readFile(file: File): Promise<Screenshot> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve({ name: file.name, data: String(reader.result) });
    reader.onerror = () => reject(new Error("文件读取失败"));
    reader.readAsDataURL(file);
  });
}

/** Page `checkout`: turns the booking selection into an order at the quoted price. */
export default function Checkout() {
  const booking = useBooking();
  const { marketSelection, selectedCoupon } = usePlayerChoices();
  const { addOrder, setMarketSelection } = usePlayerActions();
  const { go, open, notify, selectOrder } = useFrameActions();
  const account = useFrameAccount();
  const promotions = usePromotions();
  const people = usePeople();
  const profiles = rowList(useRecord("game-profiles"));
  const schedule = useRecord("schedule");
  const service = booking.service;
  const packages = rowList(service?.packages);
  const reorder = booking.reorder;

  const initial = useMemo<ComposerValues>(() => {
    const defaultProfile = profiles.find((p) => p.isDefault === true);
    const packageName = packages.some((p) => p.name === marketSelection.packageName) ? marketSelection.packageName : String(packages[0]?.name ?? "");
    const workers = booking.bookingWorkers ?? (reorder && (reorder.requiredWorkers === 1 || reorder.requiredWorkers === 2) ? reorder.requiredWorkers : packageName === "进阶双人" ? 2 : 1);
    const rush = Number((service?.terms as Row | undefined)?.rush ?? 0);
    return {
      packageName,
      profileMode: reorder ? "manual" : defaultProfile ? String(defaultProfile.id) : "manual",
      nick: reorder ? String(reorder.nick ?? "") : String(account.name ?? ""),
      uid: reorder ? String(reorder.gameUid ?? "") : "",
      server: reorder && typeof reorder.server === "string" ? reorder.server : marketSelection.server,
      when: NOW_OPTION,
      desired: booking.desiredWorker || PLATFORM_PICK,
      workers: workers as 1 | 2,
      quantity: reorder ? clampQuantity(String(reorder.quantity ?? 1)) : 1,
      urgent: Boolean(reorder && reorder.urgentCents && rush > 0),
      note: reorder ? String(reorder.note ?? "").slice(0, 200) : "",
      screenshots: [],
      agreed: false,
    };
    // The values at opening; later data changes do not reset what the player typed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const [values, setValues] = useState<ComposerValues>(initial);
  const [baseline, setBaseline] = useState<ComposerValues>(initial);
  const [tried, setTried] = useState(false);
  const [reading, setReading] = useState(false);
  const [fileError, setFileError] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [quote, setQuote] = useState<QuoteState>({ quote: null, error: "", pendingOrder: "", loading: false });
  const nickRef = useRef<HTMLInputElement | null>(null);
  const agreeRef = useRef<HTMLInputElement | null>(null);

  const pkg = packages.find((p) => p.name === values.packageName) ?? null;
  const oncePerDay = pkg?.oncePerDay === true;
  const quantity = oncePerDay ? 1 : values.quantity;
  const profile = values.profileMode === "manual" ? null : profiles.find((p) => String(p.id) === values.profileMode) ?? null;
  // A chosen profile supplies nickname, UID and server; the typed values come back with "手动填写".
  const effective: ComposerValues = {
    ...values,
    quantity,
    ...(profile ? { nick: String(profile.nick ?? ""), uid: String(profile.uid ?? ""), server: String(profile.server ?? values.server) } : {}),
  };
  const rush = Number((service?.terms as Row | undefined)?.rush ?? 0);
  const set = <K extends keyof ComposerValues>(key: K, value: ComposerValues[K]) => setValues((current) => ({ ...current, [key]: value }));

  const dirty = reading || (Object.keys(baseline) as Array<keyof ComposerValues>).some((key) =>
    key !== "packageName" && JSON.stringify(values[key]) !== JSON.stringify(baseline[key]));
  markDraft(dirty);

  // "orvex:booking-time" (the schedule overlay) sets the start time.
  useEffect(() => onUiEvent(UI_EVENTS.bookingTime, (event) => {
    const detail = (event as CustomEvent).detail;
    if (typeof detail === "string" && detail.trim()) set("when", detail);
  }), []);

  // ---- quote -----------------------------------------------------------------------------
  const canQuote = promotions.ready && booking.available && pkg !== null && service !== null;
  const body = canQuote ? JSON.stringify(quoteBody(String(service!.id), effective, selectedCoupon)) : "";
  const asked = useRef(0);
  const running = useRef<AbortController | null>(null);
  const requestQuote = useCallback(() => {
    if (!body) return;
    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    const seq = ++asked.current;
    setQuote((current) => ({ ...current, loading: true }));
    apiRequest<Quote>("/api/catalog/quote", { method: "POST", body: JSON.parse(body), signal: controller.signal, timeoutMs: 15_000 }).then(
      (answer) => {
        if (seq !== asked.current) return;
        setQuote({ quote: answer, error: "", pendingOrder: "", loading: false });
      },
      (failure: unknown) => {
        if (seq !== asked.current || (failure as { name?: string }).name === "AbortError") return;
        const pendingOrder = failure instanceof ApiError && failure.orderId ? failure.orderId : "";
        setQuote({ quote: null, error: failure instanceof Error ? failure.message : "核价失败", pendingOrder, loading: false });
      },
    );
  }, [body]);

  useEffect(() => {
    setQuote((current) => ({ ...current, quote: null }));
    requestQuote();
    return () => running.current?.abort();
  }, [requestQuote]);

  useEffect(() => {
    const timer = setInterval(() => {
      if (!document.hidden) requestQuote();
    }, 15_000);
    window.addEventListener("focus", requestQuote);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", requestQuote);
    };
  }, [requestQuote]);

  // ---- screenshots ----------------------------------------------------------------------
  const addScreenshots = async (list: FileList | null) => {
    const files = list ? Array.from(list) : [];
    if (files.length === 0) return;
    const problem = checkScreenshots(values.screenshots.length, files);
    setFileError(problem);
    if (problem) return;
    setReading(true);
    try {
      const read = await Promise.all(files.map(readFile));
      setValues((current) => ({ ...current, screenshots: [...current.screenshots, ...read].slice(0, 3) }));
    } catch {
      setFileError("文件读取失败");
    } finally {
      setReading(false);
    }
  };

  // ---- submission ----------------------------------------------------------------------------
  const nickMissing = effective.nick.trim() === "";
  const submit = async () => {
    setTried(true);
    const q = quote.quote;
    if (!values.agreed || nickMissing || !q || !service) {
      const first = nickMissing ? nickRef.current : !values.agreed ? agreeRef.current : null;
      first?.focus();
      first?.scrollIntoView?.({ block: "center" });
      return;
    }
    setSubmitting(true);
    try {
      const id = await addOrder(creationBody(effective, q, String(service.service ?? service.category ?? "")));
      if (!id) return;
      selectOrder(id);
      setBaseline(values);
      setMarketSelection((current) => ({ ...current, service: { ...current.service, bookingWorkers: undefined } }));
      open("payment", { order: id });
    } catch (failure) {
      notify(failure instanceof Error && failure.message ? failure.message : "下单失败，请稍后重试", "error");
      requestQuote();
    } finally {
      setSubmitting(false);
    }
  };

  const chooseWorkers = (count: 1 | 2) => {
    set("workers", count);
    setMarketSelection((current) => ({ ...current, service: { ...current.service, bookingWorkers: count } }));
  };

  if (!service || !pkg) return null;
  const category = String(service.service ?? service.category ?? "");
  const sameNick = (p: Row) => profiles.filter((other) => other.nick === p.nick).length > 1;
  const total = quote.quote ? `¥${(quote.quote.amountCents / 100).toFixed(2)}` : quote.error ? "待核对" : "核价中…";
  const couponTitle = rowList((promotions.data as Row | null)?.coupons).find((c) => c.id === selectedCoupon)?.title;
  const submitDisabled = !quote.quote || !promotions.ready || reading || !booking.available || submitting;
  const options = timeOptions(Date.now(), schedule);
  if (!options.includes(values.when)) options.push(values.when);

  return (
    <div className="checkout">
      <PageHeading eyebrow="ORDER / CHECKOUT" title="确认订单" subtitle="请核对服务信息，填写你的组队需求。" />
      <ol className="checkout__steps" aria-label="下单步骤">
        <li className="is-done">01 选择服务</li>
        <li className="is-done">02 确认订单</li>
        <li>03 完成支付</li>
        <li>04 开始服务</li>
      </ol>
      <div className="checkout__columns">
        <div className="checkout__main">
          <Panel
            title="服务信息"
            extra={booking.worker ? (
              <Button size="small" onClick={() => go("user/worker", { worker: String(booking.worker!.id) })}>修改服务</Button>
            ) : (
              <Button size="small" onClick={() => go("user/service")}>修改套餐</Button>
            )}
          >
            <h3 className="checkout__service">{`${category} · ${values.packageName}`}</h3>
            <p>{`三角洲行动 / ${effective.server} · ${quantityLabel(pkg)} / 套餐`}</p>
            <p className="checkout__badge">{oncePerDay ? "每天 1 单，每单限购 1 个套餐 · 北京时间零点重置" : "支持预约"}</p>
            <p className="checkout__price">{`¥${Number(pkg.price ?? 0).toFixed(2)}`}</p>
          </Panel>

          <Panel title="游戏与预约信息">
            <form className="checkout__form" onSubmit={(event) => { event.preventDefault(); void submit(); }} aria-label="游戏与预约信息">
              <Field label="选择游戏档案">
                <select value={values.profileMode} onChange={(event) => set("profileMode", event.target.value)}>
                  {profiles.map((p) => (
                    <option key={String(p.id)} value={String(p.id)}>{`已保存 · ${String(p.nick ?? "")}${sameNick(p) ? ` · ${String(p.uid ?? "")}` : ""}`}</option>
                  ))}
                  <option value="manual">手动填写</option>
                </select>
              </Field>
              <Field label="游戏昵称" required error={tried && nickMissing ? "请填写游戏昵称" : undefined}>
                <TextInput ref={nickRef} value={effective.nick} maxLength={40} placeholder="填写你的游戏昵称" readOnly={profile !== null}
                  onChange={(event) => set("nick", event.target.value)} />
              </Field>
              <Field label="服务时间">
                <select value={values.when} onChange={(event) => set("when", event.target.value)}>
                  {options.map((option) => <option key={option} value={option}>{option}</option>)}
                </select>
              </Field>
              <TextLink type="button" onClick={() => open("schedule")}>选择其他预约时间</TextLink>
              <Field label="打手选择">
                <Button type="button" onClick={() => setPickerOpen(true)} disabled={Boolean(marketSelection.service.workerId)}>{values.desired}</Button>
              </Field>
              <Field label="接单人数" help="本单需要几位打手服务；与购买份数分开。">
                <div className="checkout__workers" role="group" aria-label="接单人数">
                  {([1, 2] as const).map((count) => (
                    <button key={count} type="button" className="checkout__worker-choice" aria-pressed={values.workers === count} onClick={() => chooseWorkers(count)}>
                      <strong>{`${count}人接单`}</strong>
                      <span>{count === 1 ? "一位打手服务" : "两位打手共同服务"}</span>
                    </button>
                  ))}
                </div>
              </Field>
              <Field label={quantityFieldLabel(pkg)} help={quantityHelp(pkg, quantity)}>
                <TextInput type="number" inputMode="numeric" min={1} max={5} value={quantity} disabled={oncePerDay}
                  onChange={(event) => set("quantity", clampQuantity(event.target.value))} />
              </Field>
              <Field label="游戏 UID">
                <TextInput value={effective.uid} maxLength={40} placeholder="填写游戏内 UID" readOnly={profile !== null} onChange={(event) => set("uid", event.target.value)} />
              </Field>
              <Field label="游戏区服">
                {profile ? (
                  <p className="checkout__fixed">{effective.server}</p>
                ) : (
                  <select value={values.server} onChange={(event) => set("server", event.target.value)}>
                    {SERVERS.map((server) => <option key={server} value={server}>{server}</option>)}
                  </select>
                )}
              </Field>
              {rush > 0 ? (
                <Checkbox label={`加急服务（每单 ¥${rush}）`} checked={values.urgent} onChange={(event) => set("urgent", event.target.checked)} />
              ) : null}
              <Field label="需求备注" help={`${values.note.length}/200，可填写服务目标与沟通偏好`}>
                <TextArea value={values.note} maxLength={200} onChange={(event) => set("note", event.target.value.slice(0, 200))} />
              </Field>
              <Field label="需求截图" help="最多三张，每张不超过 2 MB" error={fileError || undefined}>
                <label className="checkout__files">
                  <span>{reading ? "正在读取图片…" : "选择需求截图"}</span>
                  <input type="file" multiple accept="image/png,image/jpeg,image/webp" aria-label="选择需求截图"
                    onChange={(event) => { void addScreenshots(event.target.files); event.target.value = ""; }} />
                </label>
              </Field>
              {values.screenshots.length > 0 ? (
                <ul className="checkout__shots">
                  {values.screenshots.map((shot, index) => (
                    <li key={`${shot.name}-${index}`}>
                      <span>{shot.name}</span>
                      <Button type="button" size="small" aria-label={`移除 ${shot.name}`}
                        onClick={() => set("screenshots", values.screenshots.filter((_, i) => i !== index))}>移除</Button>
                    </li>
                  ))}
                </ul>
              ) : null}
            </form>
          </Panel>

          <Panel title="服务保障">
            <ul className="checkout__assurance">
              <li>平台担保</li>
              <li>验收后结算</li>
              <li>客服协助</li>
            </ul>
            <p>开始前可取消订单；服务开始后的问题可在售后中心申请处理。</p>
          </Panel>
        </div>

        <aside className="checkout__side">
          <Panel title="费用明细">
            <dl className="checkout__breakdown">
              {(quote.quote ? breakdownRows(quote.quote, pkg, effective) : []).map(([label, value]) => (
                <div key={label}><dt>{label}</dt><dd>{value}</dd></div>
              ))}
              <div>
                <dt>优惠券</dt>
                <dd><Button size="small" type="button" onClick={() => open("coupon")}>{selectedCoupon ? "更换优惠券" : "选择优惠券"}</Button></dd>
              </div>
              {selectedCoupon ? <div><dt>已选优惠券</dt><dd>{String(couponTitle ?? selectedCoupon)}</dd></div> : null}
              {(quote.quote ? discountRows(quote.quote) : []).map(([label, value]) => (
                <div key={label}><dt>{label}</dt><dd>{value}</dd></div>
              ))}
              <div className="checkout__total"><dt>实际应付</dt><dd>{total}</dd></div>
            </dl>
            {quote.error ? (
              <Notice tone="warning" icon="alert">
                <span>{quote.error}</span>
                {quote.pendingOrder ? (
                  <Button size="small" onClick={() => { selectOrder(quote.pendingOrder); go("user/order", { order: quote.pendingOrder }); }}>查看待付款订单</Button>
                ) : (
                  <Button size="small" onClick={requestQuote}>重新核价</Button>
                )}
              </Notice>
            ) : null}
            <div className="checkout__agreement">
              <Checkbox ref={agreeRef} label="我已阅读并同意" checked={values.agreed} onChange={(event) => set("agreed", event.target.checked)} />
              <TextLink type="button" onClick={() => open("agreement")}>服务约定</TextLink>
            </div>
            {tried && (!values.agreed || nickMissing) ? <p className="checkout__error" role="alert">请填写昵称并勾选服务约定后提交。</p> : null}
            <Button variant="primary" onClick={() => void submit()} disabled={submitDisabled}>提交订单并支付</Button>
            <Button onClick={() => {
              setMarketSelection((current) => ({ ...current, service: { ...current.service, bookingWorkers: undefined } }));
              go("user/hall");
            }}>取消填写，返回大厅</Button>
            <p className="checkout__closing">{booking.available ? "支付确认后，订单进入接单大厅" : "当前服务暂不可预约，请返回重新选择。"}</p>
          </Panel>
          <div className="checkout__bar" aria-hidden="true">{total}</div>
        </aside>
      </div>
      <WorkerPicker
        open={pickerOpen}
        people={people}
        category={category}
        onClose={() => setPickerOpen(false)}
        onChoose={(text) => { set("desired", text); setPickerOpen(false); }}
      />
    </div>
  );
}
