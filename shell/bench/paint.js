// Puts the wall-clock time of the page's first contentful paint into the
// window title, where the benchmark reads it from outside.
new PerformanceObserver((list) => {
  const paint = list.getEntriesByName('first-contentful-paint')[0];
  if (paint) document.title = `paint ${Math.round(performance.timeOrigin + paint.startTime)}`;
}).observe({ type: 'paint', buffered: true });
