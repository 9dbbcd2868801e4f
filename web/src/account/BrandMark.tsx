// The maker's mark: a folded page with a magnifying glass over it.
export function BrandMark() {
  return (
    <svg className="login-mark" width="46" height="43" viewBox="0 0 56 52" aria-hidden="true" fill="none">
      <path d="M8 6h26l10 10v28H8z" stroke="#ededed" strokeWidth="3" strokeLinejoin="round" />
      <path d="M34 6v10h10" stroke="#ededed" strokeWidth="3" strokeLinejoin="round" />
      <circle cx="30" cy="30" r="8" stroke="#10b981" strokeWidth="3.2" />
      <path d="M36 36l9 9" stroke="#10b981" strokeWidth="3.6" strokeLinecap="round" />
    </svg>
  );
}

export function Wordmark() {
  return (
    <div className="login-wordmark">
      <span className="wm-l">Lumen</span>
      <span className="wm-f">fold</span>
    </div>
  );
}
