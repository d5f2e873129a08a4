// The module's WebAssembly is in the page deflated (tools/page/pack.py
// packs it after the link), in the string where emscripten inlines a module. This
// --pre-js hands emscripten the module inflated by the browser's own
// DecompressionStream, asynchronously, as emscripten's instantiateWasm hook
// expects: it returns no exports now and passes the instance on when it is ready.
'use strict';

/* global wasmBinaryFile, dataURIPrefix, abort */
Module.instantiateWasm = (imports, receiveInstance) => {
  const inflate = () => {
    const text = atob(wasmBinaryFile.slice(dataURIPrefix.length));
    const packed = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) packed[i] = text.charCodeAt(i);
    const inflated = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(inflated).arrayBuffer();
  };
  Promise.resolve()
    .then(inflate)
    .then((module) => WebAssembly.instantiate(module, imports))
    .then(
      (result) => receiveInstance(result.instance, result.module),
      (error) =>
        abort(
          'the page could not inflate its module (DecompressionStream: Chromium 80, Firefox 113, ' +
            'Safari 16.4 or later): ' +
            error,
        ),
    );
  return {};
};
