import { useCallback, useEffect, useState } from 'react';
import type * as Y from 'yjs';

/**
 * Whether undo has anything to take back, and the undo itself. Availability
 * follows the history; an undo whose steps had nothing left to take back
 * (someone else cleared them) empties the history without any event, so it is
 * read again after every undo too.
 */
export function useCanUndo(undo: Y.UndoManager): [canUndo: boolean, undoOnce: () => void] {
  const [canUndo, setCanUndo] = useState(() => undo.undoStack.length > 0);
  useEffect(() => {
    const read = () => setCanUndo(undo.undoStack.length > 0);
    read();
    undo.on('stack-item-added', read);
    undo.on('stack-item-popped', read);
    undo.on('stack-cleared', read);
    return () => {
      undo.off('stack-item-added', read);
      undo.off('stack-item-popped', read);
      undo.off('stack-cleared', read);
    };
  }, [undo]);
  const undoOnce = useCallback(() => {
    undo.undo();
    setCanUndo(undo.undoStack.length > 0);
  }, [undo]);
  return [canUndo, undoOnce];
}
