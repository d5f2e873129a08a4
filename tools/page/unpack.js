// The module's WebAssembly is in the page deflated (tools/page/pack.py
// packs it after the link), in the string where emscripten inlines a module. This
// --pre-js hands emscripten the module inflated by the browser's own
// DecompressionStream, asynchronously, as emscripten's instantiateWasm hook
// expects: it returns no exports now and passes the instance on when it is ready.
'use strict';

/* global wasmBinaryFile, dataURIPrefix, abort */
Module.instantiateWasm = (imports, receiveInstance) => {
  const text = atob(wasmBinaryFile.slice(dataURIPrefix.length));
  const packed = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) packed[i] = text.charCodeAt(i);
  const inflated = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
  new Response(inflated)
    .arrayBuffer()
    .then((module) => WebAssembly.instantiate(module, imports))
    .then((result) => receiveInstance(result.instance, result.module))
    .catch((error) => abort('the module did not unpack: ' + error));
  return {};
};
