import type { Texts } from '../lib/i18n.ts';

/** The product mark: the initial in an accent square, then the product name. */
export function Mark({ t }: { t: Texts }) {
  return (
    <div className="mark">
      <span className="mark-box" aria-hidden="true">
        {t.appName.charAt(0)}
      </span>
      <span className="mark-name">{t.appName}</span>
    </div>
  );
}
