import type { RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import logoUrl from "../assets/l2-marlin-logo.webp";
import { usePageHidden } from "../app/visibility";
import { CommandBridge } from "../bridge/command-bridge";
import type { News } from "../bridge/records";
import { AT_REST, poseAt, stepStyles, type Pose, type StepStyle } from "../dashboard/card-motion";
import { cachedImage, fetchImage, markBroken } from "../dashboard/news-images";
import { categoryLabel, offsetOf, parseNewsDate, placement, position } from "../dashboard/rules";
import { formatDate, translate } from "../i18n/language";
import { ArrowUpRightIcon, ChevronLeftIcon, ChevronRightIcon, NewspaperIcon } from "../ui/icons";
import "./NewsCarousel.css";

export const AUTO_ADVANCE_MS = 7_000;

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

function useReducedMotion(): boolean {
  const query = typeof matchMedia === "function" ? matchMedia(REDUCED_MOTION) : null;
  const [reduced, setReduced] = useState(query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const changed = () => setReduced(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return reduced;
}

/** The card's art: the image once it is known to be usable; null for the fallback. */
function useNewsImage(item: News, near: boolean): [string | null, () => void] {
  const slug = item.slug;
  const wanted = typeof item.imageUrl === "string" && item.imageUrl !== "";
  const [image, setImage] = useState<string | null>(() => (wanted ? cachedImage(slug) ?? null : null));
  useEffect(() => {
    if (!wanted) {
      setImage(null);
      return;
    }
    const cached = cachedImage(slug);
    if (cached !== undefined) {
      setImage(cached);
      return;
    }
    setImage(null);
    if (!near) return;
    let current = true;
    void fetchImage(slug, CommandBridge.newsImage).then((answer) => {
      if (current) setImage(answer);
    });
    return () => {
      current = false;
    };
  }, [slug, wanted, near]);
  const broken = () => {
    markBroken(slug);
    setImage(null);
  };
  return [image, broken];
}

function Art({ item, near }: { item: News; near: boolean }) {
  const [image, broken] = useNewsImage(item, near);
  if (image) return <img class="news-art" src={image} alt="" draggable={false} onError={broken} />;
  return (
    <div class="news-art news-fallback">
      <img src={logoUrl} alt="" draggable={false} />
    </div>
  );
}

function Meta({ item }: { item: News }) {
  const category = categoryLabel(item.category);
  const date = parseNewsDate(item.publishedAt);
  return (
    <p class="news-meta">
      {category && <span class="news-chip">{"key" in category ? translate(category.key) : category.text}</span>}
      {date && <time dateTime={item.publishedAt ?? undefined}>{formatDate(date)}</time>}
    </p>
  );
}

function placeClass(offset: number): string {
  const { far } = placement(offset);
  const distance = Math.min(Math.abs(offset), 2);
  const side = offset < 0 ? "l" : "r";
  return `news-card at-${distance === 0 ? "0" : side + distance}${far ? " far" : ""}`;
}

/** A card as the last move left it: its place and the poses it moved between. */
interface Moved {
  offset: number;
  from: Pose;
  to: Pose;
}

function apply(card: HTMLElement, style: StepStyle) {
  card.style.transform = style.transform;
  card.style.borderColor = style.borderColor;
  card.style.opacity = style.opacity;
  // The face was just put in place for the new place: a side card's veil dims with the card.
  const veil = card.querySelector<HTMLElement>(".news-veil");
  if (veil) veil.style.backgroundColor = style.veil;
}

/**
 * The cards glide to their new places together, in held steps that one
 * timeout per step sets on every card at once; a move that interrupts
 * another starts each card where that one left it. No animation runs
 * between the steps, so the page wakes only to draw them.
 */
function useCardMoves(stage: RefObject<HTMLDivElement>, keys: readonly string[], offsets: readonly number[], still: boolean) {
  const cards = useRef(new WeakMap<Element, Moved>());
  const move = useRef({ started: 0, timer: 0 });
  useLayoutEffect(() => {
    const before = move.current;
    clearTimeout(before.timer);
    const started = performance.now();
    const moving: { card: HTMLElement; steps: ReturnType<typeof stepStyles> }[] = [];
    const elements = [...(stage.current?.querySelectorAll<HTMLElement>(":scope > .news-card") ?? [])];
    elements.forEach((card, i) => {
      const offset = offsets[i] ?? 0;
      const to = placement(offset);
      const was = cards.current.get(card);
      const glides = was !== undefined && was.offset !== offset && !still;
      const from = glides ? poseAt(was.from, was.to, started - before.started) : to;
      cards.current.set(card, { offset, from, to });
      if (glides) moving.push({ card, steps: stepStyles(from, to) });
      else apply(card, AT_REST);
    });
    const times = moving[0]?.steps.map((step) => step.at) ?? [];
    let next = 0;
    const step = () => {
      for (const { card, steps } of moving) apply(card, steps[next]!.style);
      next += 1;
      move.current.timer = next < times.length ? window.setTimeout(step, started + times[next]! - performance.now()) : 0;
    };
    move.current = { started, timer: 0 };
    if (times.length > 0) step();
  }, [keys.join("\n"), offsets.join(","), still]);
  useLayoutEffect(() => () => clearTimeout(move.current.timer), []);
}

interface CardProps {
  item: News;
  offset: number;
  onSelect: () => void;
  onOpen: (slug: string) => void;
}

function NewsCard({ item, offset, onSelect, onOpen }: CardProps) {
  const place = placement(offset);
  const near = !place.far;
  // The card and its art keep their elements wherever the card goes; only
  // the face over the art changes with the place. A new picture element
  // would load and decode its image again at each advance.
  const face =
    offset === 0 ? (
      <article
        class="news-face"
        aria-roledescription={translate("diapositiva")}
        aria-label={item.title}
        onClick={() => onOpen(item.slug)}
      >
        <div class="news-shade" />
        <div class="news-text">
          <Meta item={item} />
          <h3 class="news-title" title={item.title}>
            {item.title}
          </h3>
          {item.summary && <p class="news-summary">{item.summary}</p>}
          <button
            type="button"
            class="news-open"
            onClick={(event) => {
              event.stopPropagation();
              onOpen(item.slug);
            }}
          >
            <span>{translate("Ver noticia")}</span>
            <ArrowUpRightIcon size={16} />
          </button>
        </div>
      </article>
    ) : (
      <button
        type="button"
        class="news-face"
        tabIndex={-1}
        aria-label={translate("Mostrar noticia: {title}", { title: item.title })}
        onClick={onSelect}
      >
        <div class="news-side-shade" />
        <span class="news-side-title">{item.title}</span>
        <span class="news-veil" />
      </button>
    );
  return (
    <div
      class={`${placeClass(offset)}${offset === 0 ? " current" : ""}`}
      style={{ zIndex: place.z }}
      aria-hidden={place.far ? "true" : undefined}
    >
      <Art item={item} near={near} />
      {face}
    </div>
  );
}

export function NewsCarousel({ news, loaded, onOpen }: { news: readonly News[]; loaded: boolean; onOpen: (slug: string) => void }) {
  const n = news.length;
  const [index, setIndex] = useState(0);
  const [tick, setTick] = useState(0);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const reducedMotion = useReducedMotion();
  // A hidden page keeps no timer at all; shown again, the wait starts afresh.
  const hidden = usePageHidden();
  const paused = hovered || focused;

  if (n > 0 && index >= n) setIndex(0);
  const c = position(index, n);
  const keys = news.map((item, i) => `${i}:${item.slug}`);
  const offsets = news.map((_, i) => offsetOf(i, c, n));
  const stage = useRef<HTMLDivElement>(null);
  useCardMoves(stage, keys, offsets, reducedMotion);

  const go = (p: number) => {
    if (n === 0) return;
    setIndex(((p % n) + n) % n);
    setTick((t) => t + 1);
  };

  useEffect(() => {
    if (n < 2 || paused || reducedMotion || hidden) return;
    const id = setTimeout(() => {
      if (document.hidden) setTick((t) => t + 1);
      else setIndex((i) => (i + 1) % n);
    }, AUTO_ADVANCE_MS);
    return () => clearTimeout(id);
  }, [n, paused, index, tick, reducedMotion, hidden]);

  if (n === 0) {
    return (
      <section class="news-carousel news-empty" aria-label={translate("Noticias")}>
        <NewspaperIcon size={28} />
        <p>{loaded ? translate("No hay noticias recientes.") : translate("Las noticias aparecerán cuando conectemos con la web.")}</p>
      </section>
    );
  }

  const keyed = (event: KeyboardEvent) => {
    const target = { ArrowLeft: c - 1, ArrowRight: c + 1, Home: 0, End: n - 1 }[event.key];
    if (target === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    go(target);
  };

  return (
    <section
      class="news-carousel"
      aria-roledescription={translate("carrusel")}
      aria-label={translate("Noticias")}
      tabIndex={0}
      onKeyDown={keyed}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocusIn={() => setFocused(true)}
      onFocusOut={(event) => {
        const next = event.relatedTarget as Node | null;
        if (!next || !(event.currentTarget as Node).contains(next)) setFocused(false);
      }}
    >
      <div class="news-stage" ref={stage}>
        {news.map((item, i) => (
          <NewsCard key={keys[i]} item={item} offset={offsets[i]!} onSelect={() => go(i)} onOpen={onOpen} />
        ))}
      </div>
      {n >= 2 && (
        <>
          <button type="button" class="news-arrow prev" aria-label={translate("Noticia anterior")} onClick={() => go(c - 1)}>
            <ChevronLeftIcon size={20} />
          </button>
          <button type="button" class="news-arrow next" aria-label={translate("Noticia siguiente")} onClick={() => go(c + 1)}>
            <ChevronRightIcon size={20} />
          </button>
          <div class="news-dots">
            {news.map((item, i) => (
              <button
                key={`${i}:${item.slug}`}
                type="button"
                class={i === c ? "news-dot current" : "news-dot"}
                aria-label={translate("Ir a la noticia {number}", { number: i + 1 })}
                aria-current={i === c ? "true" : undefined}
                onClick={() => go(i)}
              />
            ))}
          </div>
        </>
      )}
    </section>
  );
}
