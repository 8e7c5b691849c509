import type { RoomMe } from '@corvane/rooms';
import type { Texts } from '../lib/i18n.ts';

/**
 * Whose screen this is. Always shown on a room's screens and deliberately
 * without any control: the company name comes from the room service only.
 */
export function OwnerLine({ me, t }: { me: RoomMe; t: Texts }) {
  return (
    <div className="owner">
      <span>{t.belongsTo}</span> <strong>{me.company.name}</strong>
    </div>
  );
}
