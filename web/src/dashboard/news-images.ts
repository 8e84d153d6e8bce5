import { acceptImage } from "./rules";

/** null: no image, for a failure or a refused answer alike; kept until the page reloads. */
const cache = new Map<string, string | null>();
const pending = new Map<string, Promise<string | null>>();

export const cachedImage = (slug: string): string | null | undefined => cache.get(slug);

/** Asks the core once per slug while the first request is pending. */
export function fetchImage(slug: string, ask: (slug: string) => Promise<unknown>): Promise<string | null> {
  const running = pending.get(slug);
  if (running) return running;
  const request = ask(slug).then(acceptImage, () => null).then((image) => {
    cache.set(slug, image);
    pending.delete(slug);
    return image;
  });
  pending.set(slug, request);
  return request;
}

/** A picture that fails to decode is no image for the rest of the page's life. */
export const markBroken = (slug: string): void => {
  cache.set(slug, null);
};
