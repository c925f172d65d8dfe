import { useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Button, Notice } from "../../../foundation/components";
import { loadErrorText, raiseFeatureChange } from "../../../foundation/feature-data";
import { useFrameActions } from "../../../foundation/frame";
import { usePlayerActions, usePlayerChoices, usePromotions } from "../../frame";
import { COUPON_CHANGED, couponCondition, couponValue, preselected, usableCoupons } from "../activity/coupons";
import "./checkout.css";

const PROMOTIONS = "/api/promotions?includeFirstOrder=true&explainUnavailable=true";

const NONE = "";

/** Body of the overlay `coupon`: one usable coupon (or none) for the next order. */
export default function CouponChoice() {
  const promotions = usePromotions();
  const { selectedCoupon } = usePlayerChoices();
  const { setSelectedCoupon } = usePlayerActions();
  const { close } = useFrameActions();
  const [picked, setPicked] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  if (!promotions.ready) {
    return promotions.error ? (
      <div className="checkout-coupon">
        <Notice tone="error" icon="alert">{promotions.error}</Notice>
        <Button onClick={promotions.refresh}>重新读取</Button>
      </div>
    ) : (
      <p role="status">正在读取活动</p>
    );
  }
  const usable = usableCoupons(promotions.data);
  const choice = picked ?? preselected(promotions.data, selectedCoupon) ?? NONE;

  const submit = async () => {
    if (busy) return;
    setError("");
    if (choice === NONE) {
      setSelectedCoupon(null);
      close();
      return;
    }
    setBusy(true);
    try {
      // Another window may have used it meanwhile: decide on a fresh read, not the last poll.
      const fresh = usableCoupons(await apiRequest(PROMOTIONS)).find((c) => c.id === choice);
      if (!fresh) {
        promotions.refresh();
        setError(COUPON_CHANGED);
        return;
      }
      if (fresh.claimed !== true) {
        await apiRequest(`/api/promotions/coupons/${encodeURIComponent(choice)}/claim`, { method: "PUT" });
        promotions.refresh();
        raiseFeatureChange("promotions");
      }
      setSelectedCoupon(choice);
      close();
    } catch (failure) {
      setError(loadErrorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="checkout-coupon"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <fieldset>
        <legend>可用优惠券</legend>
        {usable.length === 0 ? <p>暂时没有可用优惠券。</p> : null}
        {usable.map((coupon) => {
          const id = String(coupon.id);
          return (
            <label key={id} className="checkout-coupon__option">
              <input type="radio" name="checkout-coupon" value={id} checked={choice === id} onChange={() => setPicked(id)} />
              <span>
                <strong>{couponValue(coupon)}</strong> {String(coupon.title ?? "")}
                <small>{`${couponCondition(coupon)}${coupon.end_date ? ` · 至 ${String(coupon.end_date)}` : ""} · ${coupon.claimed === true ? "已领取" : "选择后领取"}`}</small>
              </span>
            </label>
          );
        })}
        <label className="checkout-coupon__option">
          <input type="radio" name="checkout-coupon" value={NONE} checked={choice === NONE} onChange={() => setPicked(NONE)} />
          <span>本单不使用优惠券</span>
        </label>
      </fieldset>
      {error ? <Notice tone="error" icon="alert">{error}</Notice> : null}
      <div className="checkout-coupon__actions">
        <Button type="button" onClick={close}>取消</Button>
        <Button type="submit" variant="primary" disabled={busy}>使用优惠券</Button>
      </div>
    </form>
  );
}
