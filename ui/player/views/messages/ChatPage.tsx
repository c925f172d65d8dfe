import { ChatView } from "../../../foundation/chat";
import { usePromotions } from "../../frame";

/** The player's page `chat`: order conversations and the support channel. */
export default function PlayerChat() {
  const promotions = usePromotions();
  const membership = promotions.data?.membership;
  const plan = membership && typeof membership === "object" ? (membership as { plan?: unknown }).plan : undefined;
  return <ChatView workspace="user" plan={typeof plan === "string" && plan ? plan : undefined} />;
}
