// Blocks of the wallet area that the profile page places.
export { BalanceBlock, SpendingBlock } from "./blocks";
