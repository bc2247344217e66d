// Plain values as a host payload carries them: each value passed through
// `convert` (there and back) and written as JSON text, one line each.
// Object keys are written in byte order, the order the payload keeps.
(function (convert) {
  let deep = 'bottom';
  for (let i = 0; i < 32; ++i) deep = { level: i, next: [deep] };
  const values = [
    null, true, false, 0, -0, 1, -1, 42.5, -3.25, 1e-7, 2 ** 31, 2 ** 53 - 1, 8999999999999999, 9e15, 1e21,
    1.7976931348623157e308, 5e-324, NaN, Infinity, -Infinity,
    '', 'plain', 'quote " and \\ backslash', 'tab\tnew\nline', 'caf\u00e9 \u65e5\u672c \ud83d\ude00', '\u0000\u001f',
    [], {}, [1, 'two', [3, [4, [5]]], { a: null }],
    { a: 1, b: [true, false], c: { d: 'e', f: [] }, g: -0.5 },
    { '': 'empty key', A: 'upper', a: 'lower', z9: [0.1, 0.2, 0.30000000000000004] },
    Array.from({ length: 50 }, (_, i) => i * 1.5),
    deep,
  ];
  return values.map((v) => JSON.stringify(convert(v))).join('\n');
})
