// What bench_regexp and run.mjs run, bundled into build/marked_bench.js
// with the markdown library (see run.mjs for the commands): the library's
// `lexer` and `parse`, and the document they are given.
import { marked } from "marked";

// A markdown document of at least `bytes` characters: headings,
// paragraphs with emphasis, links and code spans, lists, fenced code and
// quotes, in turn, each block numbered so that no two are the same.
function markdownDocument(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; ++i) {
    const block = [
      "# Heading " + i + "\n\n",
      "Some *emphasis* and **strong** text with a [link " + i + "](https://example.com/" + i + ") and `code " + i +
        "` in a paragraph that runs on.\nA second line of the same paragraph, with an escaped \\* star.\n\n",
      "- item one " + i + "\n- item two with _em_\n  - a nested item\n- item three\n\n",
      "```js\nconst x" + i + " = " + i + ";\n```\n\n",
      "> a quote " + i + "\n> on two lines\n\n",
      "1. first " + i + "\n2. second\n\n    indented code " + i + "\n\n---\n\n",
    ][i % 6];
    parts.push(block);
    size += block.length;
  }
  return parts.join("");
}

globalThis.markedBench = {
  parse: (text) => marked.parse(text),
  lexer: (text) => marked.lexer(text),
  markdownDocument,
};
