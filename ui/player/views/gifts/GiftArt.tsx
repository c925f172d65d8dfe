import { Candy, Crown, Flag, Flower2, Heart, Ship, Star, Trophy, type LucideIcon } from "lucide-react";
import { contentImageUrl } from "../../../foundation/content";

const ART: Record<string, { from: string; to: string; icon: LucideIcon }> = {
  candy: { from: "#b9f8ff", to: "#6865ff", icon: Candy },
  rose: { from: "#ffb4ea", to: "#e72b94", icon: Flower2 },
  sign: { from: "#8af4ff", to: "#248eff", icon: Flag },
  star: { from: "#fff6a8", to: "#ff994a", icon: Star },
  trophy: { from: "#fff4ae", to: "#db8636", icon: Trophy },
  heart: { from: "#dabaff", to: "#7d54ee", icon: Heart },
  crown: { from: "#ffeaa0", to: "#efab3c", icon: Crown },
  ship: { from: "#a1eaff", to: "#6970f7", icon: Ship },
};

/** A gift's picture: its own image when it has one, else the emblem of its kind (candy for any other). */
export function GiftArt({ kind, image, size = 56 }: { kind?: string; image?: string; size?: number }) {
  if (image) return <img className="gift-art" src={image.startsWith("data:") ? image : contentImageUrl(image)} alt="" width={size} height={size} />;
  const art = ART[kind ?? ""] ?? ART.candy;
  const Icon = art.icon;
  return (
    <span
      className="gift-art gift-art--drawn"
      aria-hidden="true"
      style={{ width: size, height: size, background: `radial-gradient(circle at 50% 50%, rgba(255,255,255,0.35) 0 38%, transparent 62%), linear-gradient(135deg, ${art.from}, ${art.to})` }}
    >
      <Icon size={Math.round(size * 0.5)} color="#ffffff" strokeWidth={2} />
    </span>
  );
}
