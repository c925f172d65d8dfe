// Pieces of the gifts area that other views place: "我的打赏" on the profile page.
export { MyGifts } from "./MyGifts";
