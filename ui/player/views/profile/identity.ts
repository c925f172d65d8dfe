import { useMemo } from "react";
import { useFrameAccount, useRecord } from "../../../foundation/frame";
import { usePromotions } from "../../frame";
import { isSmsOnly } from "./rules";

export interface Identity {
  name: string;
  /** The profile's signature, else "手机验证账号" or the login name. */
  line: string;
  /** Without the signature: "手机验证账号" or the login name. */
  login: string;
  smsOnly: boolean;
  avatar: string | null;
  plan: string;
  membership: Record<string, unknown> | null;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

/** Who the player is as the profile shows it: saved profile first, then the account. */
export function useIdentity(): Identity {
  const account = useFrameAccount();
  const profile = useRecord("edit-profile") as Record<string, unknown> | undefined;
  const avatarRecord = useRecord("account-avatar") as Record<string, unknown> | undefined;
  const promotions = usePromotions();
  const membership = promotions.data && typeof promotions.data.membership === "object" ? (promotions.data.membership as Record<string, unknown> | null) : null;
  return useMemo(() => {
    const smsOnly = isSmsOnly(account);
    const login = smsOnly ? "手机验证账号" : text(account.username);
    return {
      name: text(profile?.["昵称"]) || text(account.name) || "玩家",
      line: text(profile?.["个性签名"]) || login,
      login,
      smsOnly,
      avatar: text(avatarRecord?.url) || null,
      plan: text(membership?.plan) || "普通用户",
      membership,
    };
  }, [account, profile, avatarRecord, membership]);
}
