import { ChatView } from "../../../foundation/chat";

/** The player's page `chat`: order conversations and the support channel. */
export default function PlayerChat() {
  return <ChatView workspace="user" />;
}
