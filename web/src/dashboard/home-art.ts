/**
 * The main area's background, as the stylesheet's .home draws it: the hero
 * art covering the area at the centre and 30 % down, under a gradient from
 * the left over the top 58 %, under a gradient from the top that reaches the
 * page colour at 58 %. Drawn once into a canvas at the size it is shown,
 * every repaint under a moving card is one unscaled picture instead of a
 * scaled one under two gradients.
 */

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where a picture lands under background-size: cover at the given position (0..1 of the free room on each axis). */
export function coverRect(imageWidth: number, imageHeight: number, width: number, height: number, atX: number, atY: number): Rect {
  const scale = Math.max(width / imageWidth, height / imageHeight);
  const w = imageWidth * scale;
  const h = imageHeight * scale;
  return { x: (width - w) * atX, y: (height - h) * atY, width: w, height: h };
}

/** The top share of the area where the art shows: below it the area is the page colour alone. */
export const ART_SHARE = 0.58;

/**
 * The height in CSS pixels of the canvas for an area `height` high: the art's
 * band, in whole pixels. Below it the page colour needs no picture held.
 */
export const artBand = (height: number): number => Math.min(height, Math.ceil(height * ART_SHARE));

/** The page colour (--bg-primary) at an opacity, as the stylesheet's gradients write it. */
const page = (alpha: number): string => `rgba(13, 15, 17, ${alpha})`;

/**
 * Draws the background of an area `width` x `height` CSS pixels into `canvas`
 * at `ratio` device pixels each; the canvas covers the art's band only.
 */
export function drawHomeArt(canvas: HTMLCanvasElement, art: CanvasImageSource & { naturalWidth: number; naturalHeight: number }, width: number, height: number, ratio: number): boolean {
  const band = artBand(height);
  canvas.width = Math.max(1, Math.round(width * ratio));
  canvas.height = Math.max(1, Math.round(band * ratio));
  canvas.style.height = `${band}px`;
  const context = canvas.getContext("2d", { alpha: false });
  if (!context) return false;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.fillStyle = page(1);
  context.fillRect(0, 0, width, height);
  const at = coverRect(art.naturalWidth, art.naturalHeight, width, height, 0.5, 0.3);
  context.imageSmoothingQuality = "high";
  context.drawImage(art, at.x, at.y, at.width, at.height);
  const left = context.createLinearGradient(0, 0, width, 0);
  left.addColorStop(0, page(0.85));
  left.addColorStop(0.6, page(0));
  context.fillStyle = left;
  context.fillRect(0, 0, width, height * ART_SHARE);
  const top = context.createLinearGradient(0, 0, 0, height);
  top.addColorStop(0, page(0.35));
  top.addColorStop(0.4, page(0.75));
  top.addColorStop(ART_SHARE, page(1));
  context.fillStyle = top;
  context.fillRect(0, 0, width, height);
  return true;
}
