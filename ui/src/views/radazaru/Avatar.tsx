// A round 28 px avatar; without a picture, or when it fails to load, the label's
// initials stand in.

import { useState } from "react";
import { avatarInitials } from "./radazaruModel";

export function Avatar({ url, label }: { url: string | null | undefined; label: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (url && failed !== url) {
    return <img src={url} alt="" width={28} height={28} className="h-7 w-7 shrink-0 rounded-full" onError={() => setFailed(url)} />;
  }
  return (
    <span
      aria-hidden="true"
      data-testid="avatar-initials"
      className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-border text-[10px] font-semibold text-foreground"
    >
      {avatarInitials(label)}
    </span>
  );
}
