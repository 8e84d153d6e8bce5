import { useLayoutEffect, useRef } from "preact/hooks";
import heroUrl from "../assets/aden-citadel-hero.webp";
import { drawHomeArt } from "../dashboard/home-art";
import "./HomeArt.css";

/**
 * The main area's background drawn into a canvas behind its content, at the
 * area's size and again whenever that changes; until it is drawn (or if the
 * art cannot be loaded) the stylesheet's own background shows.
 */
export function HomeArt() {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    const home = canvas?.parentElement;
    if (!canvas || !home || typeof ResizeObserver !== "function") return;
    const art = new Image();
    let frame = 0;
    const draw = () => {
      frame = 0;
      if (!art.complete || art.naturalWidth === 0) return;
      if (drawHomeArt(canvas, art, home.clientWidth, home.clientHeight, window.devicePixelRatio || 1)) {
        canvas.classList.add("drawn");
      }
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(draw);
    };
    const observer = new ResizeObserver(later);
    art.onload = later;
    art.src = heroUrl;
    observer.observe(home);
    return () => {
      observer.disconnect();
      art.onload = null;
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  return <canvas ref={ref} class="home-art" aria-hidden="true" />;
}
