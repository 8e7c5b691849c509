// The shared board: document layout and operations, the connection
// controller, and the canvas with its hooks. Framework-free code can import
// `@corvane/board/model`, `/control`, `/connection`, `/labels`, `/colours` and
// `/pen` directly.
export * from './model.ts';
export * from './control.ts';
export * from './connection.ts';
export * from './labels.ts';
export { BOARD_UI, type BoardUi } from './canvas/theme.ts';
export { useBoardDoc } from './canvas/useBoardDoc.ts';
export { BoardCanvas, type BoardCanvasProps } from './canvas/BoardCanvas.tsx';
export { INK_LABEL } from './canvas/Rail.tsx';
export { TEXT_SIZES, WIDTHS } from './pen.ts';
export { resolveAgainst, usePictures, type Pictures } from './canvas/usePictures.ts';
export { CAP } from './canvas/paint.ts';
