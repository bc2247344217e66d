/*
 * Holds script source text for path handling and for a byte buffer class. The path text is an ES
 * module: `normalize` and `resolve` share one lexical segment resolver, `join` ends in
 * `normalize`, and `relative` resolves both sides first. That resolver keeps leading ".." segments
 * only for relative input, so "a/../../b" becomes "../b" while "/a/../../b" becomes "/b". The
 * buffer text is instead a function expression that receives `native` and returns the class. Its
 * string conversions go through one encoder and one decoder, which leave UTF-8 to `native.encode`
 * and `native.decode`.
 */
#include "qel_js/standard/node_sources.h"

namespace qel_js::standard::node_sources {

// The two factories' texts are arrays of their own, which the link drops
// from a program that runs only their compiled forms
// (host/compiled_scripts.h).

// POSIX path rules: "/" separates, "." and ".." segments are resolved
// lexically, and the working directory of `resolve` is "/".
const std::string_view kPathModule = R"js(
const sep = "/";
const delimiter = ":";
const check = (name, value) => {
  if (typeof value !== "string") {
    const e = new TypeError(`The "${name}" argument must be of type string. Received ${value === null ? "null" : typeof value}`);
    e.code = "ERR_INVALID_ARG_TYPE";
    throw e;
  }
};
// Resolves "." and ".." in a path without leading slashes.
const normalizeString = (path, allowAboveRoot) => {
  let res = "";
  let lastSegmentLength = 0;
  let lastSlash = -1;
  let dots = 0;
  let code = 0;
  for (let i = 0; i <= path.length; ++i) {
    if (i < path.length) code = path.charCodeAt(i);
    else if (code === 47) break;
    else code = 47;
    if (code === 47) {
      if (lastSlash === i - 1 || dots === 1) {
        // nothing: an empty or "." segment
      } else if (dots === 2) {
        if (res.length < 2 || lastSegmentLength !== 2 || !res.endsWith("..")) {
          if (res.length > 2) {
            const lastSlashIndex = res.lastIndexOf("/");
            if (lastSlashIndex === -1) { res = ""; lastSegmentLength = 0; }
            else { res = res.slice(0, lastSlashIndex); lastSegmentLength = res.length - 1 - res.lastIndexOf("/"); }
            lastSlash = i; dots = 0; continue;
          } else if (res.length !== 0) {
            res = ""; lastSegmentLength = 0; lastSlash = i; dots = 0; continue;
          }
        }
        if (allowAboveRoot) { res += res.length > 0 ? "/.." : ".."; lastSegmentLength = 2; }
      } else {
        if (res.length > 0) res += "/" + path.slice(lastSlash + 1, i);
        else res = path.slice(lastSlash + 1, i);
        lastSegmentLength = i - lastSlash - 1;
      }
      lastSlash = i;
      dots = 0;
    } else if (code === 46 && dots !== -1) {
      ++dots;
    } else {
      dots = -1;
    }
  }
  return res;
};
const isAbsolute = (path) => { check("path", path); return path.length > 0 && path.charCodeAt(0) === 47; };
const normalize = (path) => {
  check("path", path);
  if (path.length === 0) return ".";
  const absolute = path.charCodeAt(0) === 47;
  const trailing = path.charCodeAt(path.length - 1) === 47;
  let out = normalizeString(path, !absolute);
  if (out.length === 0) { if (absolute) return "/"; return trailing ? "./" : "."; }
  if (trailing) out += "/";
  return absolute ? "/" + out : out;
};
const join = (...args) => {
  let joined;
  for (const arg of args) {
    check("path", arg);
    if (arg.length > 0) joined = joined === undefined ? arg : joined + "/" + arg;
  }
  return joined === undefined ? "." : normalize(joined);
};
const resolve = (...args) => {
  let resolved = "";
  let absolute = false;
  for (let i = args.length - 1; i >= -1 && !absolute; i--) {
    const path = i >= 0 ? args[i] : "/";
    check("paths[" + i + "]", path);
    if (path.length === 0) continue;
    resolved = path + "/" + resolved;
    absolute = path.charCodeAt(0) === 47;
  }
  resolved = normalizeString(resolved, !absolute);
  if (absolute) return "/" + resolved;
  return resolved.length > 0 ? resolved : ".";
};
const relative = (from, to) => {
  check("from", from); check("to", to);
  if (from === to) return "";
  from = resolve(from); to = resolve(to);
  if (from === to) return "";
  const fromParts = from === "/" ? [] : from.slice(1).split("/");
  const toParts = to === "/" ? [] : to.slice(1).split("/");
  let i = 0;
  while (i < fromParts.length && i < toParts.length && fromParts[i] === toParts[i]) i++;
  const up = fromParts.slice(i).map(() => "..");
  return [...up, ...toParts.slice(i)].join("/");
};
const dirname = (path) => {
  check("path", path);
  if (path.length === 0) return ".";
  const hasRoot = path.charCodeAt(0) === 47;
  let end = -1;
  let matchedSlash = true;
  for (let i = path.length - 1; i >= 1; --i) {
    if (path.charCodeAt(i) === 47) { if (!matchedSlash) { end = i; break; } }
    else matchedSlash = false;
  }
  if (end === -1) return hasRoot ? "/" : ".";
  if (hasRoot && end === 1) return "//";
  return path.slice(0, end);
};
const basename = (path, suffix) => {
  check("path", path);
  if (suffix !== undefined) check("suffix", suffix);
  // A suffix that is the whole path leaves nothing (Node's rule).
  if (suffix !== undefined && suffix.length > 0 && suffix === path) return "";
  let end = path.length;
  while (end > 0 && path.charCodeAt(end - 1) === 47) end--;
  if (end === 0) return "";
  let start = path.lastIndexOf("/", end - 1) + 1;
  let base = path.slice(start, end);
  if (suffix !== undefined && suffix.length > 0 && suffix !== base && base.endsWith(suffix))
    base = base.slice(0, base.length - suffix.length);
  return base;
};
const extname = (path) => {
  check("path", path);
  const base = basename(path);
  const dot = base.lastIndexOf(".");
  if (dot <= 0) return "";
  return base.slice(dot);
};
const parse = (path) => {
  check("path", path);
  const root = path.charCodeAt(0) === 47 ? "/" : "";
  if (path.length === 0) return { root, dir: "", base: "", ext: "", name: "" };
  const base = basename(path);
  const ext = extname(path);
  let dir = dirname(path);
  if (dir === "." && !path.startsWith(".") && !path.includes("/")) dir = "";
  return { root, dir, base, ext, name: ext.length > 0 ? base.slice(0, base.length - ext.length) : base };
};
const format = (object) => {
  if (object === null || typeof object !== "object") {
    const e = new TypeError('The "pathObject" argument must be of type object');
    e.code = "ERR_INVALID_ARG_TYPE";
    throw e;
  }
  const dir = object.dir || object.root;
  const base = object.base || `${object.name || ""}${object.ext ? (object.ext[0] === "." ? "" : ".") + object.ext : ""}`;
  if (!dir) return base;
  return dir === object.root ? `${dir}${base}` : `${dir}/${base}`;
};
const toNamespacedPath = (path) => path;
const posix = { sep, delimiter, isAbsolute, normalize, join, resolve, relative, dirname, basename, extname, parse,
                format, toNamespacedPath };
posix.posix = posix;
export { sep, delimiter, isAbsolute, normalize, join, resolve, relative, dirname, basename, extname, parse, format,
         toNamespacedPath, posix };
export default posix;
)js";


// The Buffer class: bytes in a Uint8Array with the encodings utf8, hex,
// base64, base64url, latin1 (binary), ascii and utf16le (ucs2).
constexpr char kBufferFactoryText[] = R"js((native) => {
  const kMaxLength = 2 ** 32;
  const error = (Kind, code, message) => { const e = new Kind(message); e.code = code; return e; };
  const encodingOf = (encoding) => {
    if (encoding === undefined || encoding === null) return "utf8";
    switch (String(encoding).toLowerCase()) {
      case "utf8": case "utf-8": return "utf8";
      case "hex": return "hex";
      case "base64": return "base64";
      case "base64url": return "base64url";
      case "latin1": case "binary": return "latin1";
      case "ascii": return "ascii";
      case "utf16le": case "utf-16le": case "ucs2": case "ucs-2": return "utf16le";
      default: return null;
    }
  };
  const encodingOrThrow = (encoding) => {
    const e = encodingOf(encoding);
    if (e === null) throw error(TypeError, "ERR_UNKNOWN_ENCODING", `Unknown encoding: ${encoding}`);
    return e;
  };
  const B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const B64URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const B64_VALUE = new Int16Array(128).fill(-1);
  for (let i = 0; i < 64; i++) { B64_VALUE[B64.charCodeAt(i)] = i; B64_VALUE[B64URL.charCodeAt(i)] = i; }
  // Bytes of a string in an encoding, as a Uint8Array.
  const bytesOf = (text, encoding) => {
    switch (encoding) {
      case "utf8": return native.encode(text);
      case "hex": {
        const n = text.length >>> 1;
        const out = new Uint8Array(n);
        let i = 0;
        for (; i < n; i++) {
          const byte = parseInt(text.substr(i * 2, 2), 16);
          if (Number.isNaN(byte) || !/^[0-9a-fA-F]{2}$/.test(text.substr(i * 2, 2))) break;
          out[i] = byte;
        }
        return out.subarray(0, i);
      }
      case "base64": case "base64url": {
        const out = new Uint8Array(Math.ceil(text.length * 3 / 4));
        let bits = 0, value = 0, n = 0;
        for (let i = 0; i < text.length; i++) {
          const c = text.charCodeAt(i);
          if (c === 61) break;  // "=" ends the data
          const v = c < 128 ? B64_VALUE[c] : -1;
          if (v < 0) continue;
          value = (value << 6) | v;
          bits += 6;
          if (bits >= 8) { bits -= 8; out[n++] = (value >> bits) & 0xff; }
        }
        return out.subarray(0, n);
      }
      case "latin1": case "ascii": {
        const out = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
        return out;
      }
      case "utf16le": {
        const out = new Uint8Array(text.length * 2);
        for (let i = 0; i < text.length; i++) { const c = text.charCodeAt(i); out[2 * i] = c & 0xff; out[2 * i + 1] = c >> 8; }
        return out;
      }
    }
  };
  const textOf = (bytes, encoding, start, end) => {
    switch (encoding) {
      case "utf8": return native.decode(bytes, start, end);
      case "hex": {
        let s = "";
        for (let i = start; i < end; i++) s += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
        return s;
      }
      case "base64": case "base64url": {
        const table = encoding === "base64" ? B64 : B64URL;
        let s = "";
        let i = start;
        for (; i + 2 < end; i += 3) {
          const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
          s += table[v >> 18] + table[(v >> 12) & 63] + table[(v >> 6) & 63] + table[v & 63];
        }
        if (end - i === 1) {
          const v = bytes[i] << 16;
          s += table[v >> 18] + table[(v >> 12) & 63] + (encoding === "base64" ? "==" : "");
        } else if (end - i === 2) {
          const v = (bytes[i] << 16) | (bytes[i + 1] << 8);
          s += table[v >> 18] + table[(v >> 12) & 63] + table[(v >> 6) & 63] + (encoding === "base64" ? "=" : "");
        }
        return s;
      }
      case "latin1": case "ascii": {
        let s = "";
        const mask = encoding === "ascii" ? 0x7f : 0xff;
        for (let i = start; i < end; i++) s += String.fromCharCode(bytes[i] & mask);
        return s;
      }
      case "utf16le": {
        let s = "";
        for (let i = start; i + 1 < end; i += 2) s += String.fromCharCode(bytes[i] | (bytes[i + 1] << 8));
        return s;
      }
    }
  };
  const checkSize = (size) => {
    if (typeof size !== "number") {
      throw error(TypeError, "ERR_INVALID_ARG_TYPE", `The "size" argument must be of type number. Received type ${typeof size}`);
    }
    if (!(size >= 0 && size <= kMaxLength)) {
      throw error(RangeError, "ERR_OUT_OF_RANGE",
                  `The value of "size" is out of range. It must be >= 0 && <= ${kMaxLength}. Received ${size}`);
    }
  };
  class Buffer extends Uint8Array {
    static from(value, encodingOrOffset = undefined, length = undefined) {
      if (typeof value === "string") {
        const bytes = bytesOf(value, encodingOrThrow(encodingOrOffset));
        const out = new Buffer(bytes.length);
        out.set(bytes);
        return out;
      }
      if (value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer)) {
        const offset = encodingOrOffset === undefined ? 0 : Number(encodingOrOffset) >>> 0;
        if (offset > value.byteLength) throw error(RangeError, "ERR_BUFFER_OUT_OF_BOUNDS", '"offset" is outside of buffer bounds');
        const n = length === undefined ? value.byteLength - offset : Number(length) >>> 0;
        if (offset + n > value.byteLength) throw error(RangeError, "ERR_BUFFER_OUT_OF_BOUNDS", '"length" is outside of buffer bounds');
        return new Buffer(value, offset, n);
      }
      if (ArrayBuffer.isView(value) || Array.isArray(value) ||
          (value !== null && typeof value === "object" && typeof value.length === "number")) {
        const n = value.length >>> 0;
        const out = new Buffer(n);
        for (let i = 0; i < n; i++) out[i] = value[i] & 0xff;
        return out;
      }
      if (value !== null && typeof value === "object" && value.type === "Buffer" && Array.isArray(value.data)) {
        return Buffer.from(value.data);
      }
      throw error(TypeError, "ERR_INVALID_ARG_TYPE",
                  "The first argument must be of type string or an instance of Buffer, ArrayBuffer, or Array or an Array-like Object.");
    }
    static alloc(size, fill = undefined, encoding = undefined) {
      checkSize(size);
      const out = new Buffer(size);
      if (fill !== undefined && fill !== 0 && size > 0) out.fill(fill, 0, size, encoding);
      return out;
    }
    static allocUnsafe(size) { checkSize(size); return new Buffer(size); }
    static allocUnsafeSlow(size) { checkSize(size); return new Buffer(size); }
    static isBuffer(value) { return value instanceof Buffer; }
    static isEncoding(encoding) { return typeof encoding === "string" && encodingOf(encoding) !== null; }
    static byteLength(value, encoding = undefined) {
      if (typeof value !== "string") {
        if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value.byteLength;
        throw error(TypeError, "ERR_INVALID_ARG_TYPE", 'The "string" argument must be of type string or an instance of Buffer or ArrayBuffer.');
      }
      return bytesOf(value, encodingOf(encoding) ?? "utf8").length;
    }
    static concat(list, totalLength = undefined) {
      if (!Array.isArray(list)) throw error(TypeError, "ERR_INVALID_ARG_TYPE", 'The "list" argument must be an instance of Array.');
      let n = totalLength;
      if (n === undefined) { n = 0; for (const b of list) n += b.length; }
      const out = Buffer.alloc(n);
      let at = 0;
      for (const b of list) {
        if (!(b instanceof Uint8Array)) throw error(TypeError, "ERR_INVALID_ARG_TYPE", 'The "list" argument must contain Buffer or Uint8Array instances.');
        if (at >= n) break;
        const part = b.length > n - at ? b.subarray(0, n - at) : b;
        out.set(part, at);
        at += part.length;
      }
      return out;
    }
    static compare(a, b) {
      const n = Math.min(a.length, b.length);
      for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
      return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
    }
    toString(encoding = undefined, start = 0, end = this.length) {
      start = Math.max(0, start | 0);
      end = Math.min(this.length, end === undefined ? this.length : end | 0);
      if (end <= start) return "";
      return textOf(this, encodingOrThrow(encoding), start, end);
    }
    write(text, offset = 0, length = undefined, encoding = undefined) {
      if (typeof offset === "string") { encoding = offset; offset = 0; length = undefined; }
      else if (typeof length === "string") { encoding = length; length = undefined; }
      const bytes = bytesOf(String(text), encodingOrThrow(encoding));
      const room = this.length - offset;
      let n = Math.min(bytes.length, length === undefined ? room : Math.min(length, room));
      if (encodingOrThrow(encoding) === "utf8") {
        // Only whole characters are written.
        while (n > 0 && n < bytes.length && (bytes[n] & 0xc0) === 0x80) n--;
      }
      this.set(bytes.subarray(0, n), offset);
      return n;
    }
    fill(value, offset = 0, end = this.length, encoding = undefined) {
      if (typeof offset === "string") { encoding = offset; offset = 0; end = this.length; }
      if (typeof value === "string") {
        const bytes = bytesOf(value, encodingOrThrow(encoding));
        if (bytes.length === 0) return super.fill(0, offset, end);
        for (let i = offset, k = 0; i < end; i++, k = (k + 1) % bytes.length) this[i] = bytes[k];
        return this;
      }
      return super.fill(typeof value === "number" ? value & 0xff : 0, offset, end);
    }
    equals(other) {
      if (!(other instanceof Uint8Array)) throw error(TypeError, "ERR_INVALID_ARG_TYPE", 'The "otherBuffer" argument must be an instance of Buffer or Uint8Array.');
      return Buffer.compare(this, other) === 0;
    }
    compare(target, targetStart = 0, targetEnd = target.length, sourceStart = 0, sourceEnd = this.length) {
      return Buffer.compare(this.subarray(sourceStart, sourceEnd), target.subarray(targetStart, targetEnd));
    }
    subarray(start = 0, end = this.length) {
      const view = Uint8Array.prototype.subarray.call(this, start, end);
      return new Buffer(view.buffer, view.byteOffset, view.length);
    }
    slice(start = 0, end = this.length) { return this.subarray(start, end); }
    toJSON() { return { type: "Buffer", data: Array.from(this) }; }
  }
  Object.defineProperty(Buffer, "poolSize", { value: 8192, writable: true });
  Buffer.kMaxLength = kMaxLength;
  return Buffer;
})js";
// Subtracting 1 leaves out the literal's terminating zero, which is not script text; for "abc"
// `sizeof` is 4 and the view covers 3. The text must stay a single expression with no trailing
// semicolon if it is to be evaluated by wrapping it in parentheses. Two rules inside are easy to
// break: `subarray` and `slice` return views on the same memory, not copies, and a UTF-8 `write`
// backs up to a character boundary. Writing "é" (c3 a9) into one free byte starts with n = 1, sees
// the continuation byte a9 next, and writes 0 bytes.
const std::string_view kBufferFactory(kBufferFactoryText, sizeof(kBufferFactoryText) - 1);

}  // namespace qel_js::standard::node_sources
