// The notices text is over a megabyte: laid out as one block it holds the
// About dialog for seconds. Cut into pieces, the dialog draws the first
// screenful at once and the rest in later frames.

/** What stands between two packages of the notices text. */
export const PACKAGE_SEPARATOR = `\n\n${"=".repeat(72)}\n\n`;

/** Pieces end at a package's end, or at a line end once they reach this many characters. */
export const PIECE_LENGTH = 16_384;
/** Characters drawn in the dialog's first frame: far more than its 300 px box shows. */
export const FIRST_SCREEN = 8_192;
/** Characters added per later frame. */
export const BATCH = 262_144;

/** Joined, the pieces are the text; none is empty. */
export function licencePieces(text: string, pieceLength = PIECE_LENGTH): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (start < text.length) {
    const separator = text.indexOf(PACKAGE_SEPARATOR, start);
    const packageEnd = separator < 0 ? text.length : separator + PACKAGE_SEPARATOR.length;
    let end = packageEnd;
    if (end - start > pieceLength) {
      const lineEnd = text.indexOf("\n", start + pieceLength - 1);
      end = lineEnd < 0 || lineEnd + 1 > packageEnd ? packageEnd : lineEnd + 1;
    }
    pieces.push(text.slice(start, end));
    start = end;
  }
  return pieces;
}

/**
 * How many pieces to show when those from index `from` on must add at least
 * `length` characters: at least one more while any is left.
 */
export function piecesCovering(pieces: readonly string[], from: number, length: number): number {
  let count = from;
  let covered = 0;
  while (count < pieces.length && (count === from || covered < length)) {
    covered += pieces[count]!.length;
    count += 1;
  }
  return count;
}
