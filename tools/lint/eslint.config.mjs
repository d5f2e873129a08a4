// ESLint for the pages' scripts: the recommended rules, in the browser. Each
// script is an emscripten --pre-js: a classic script placed ahead of the
// module's own code in one scope, so the module's names (Module, HEAPU8,
// UTF8ToString) are globals it may use.
import js from '@eslint/js';
import globals from 'globals';

export default [
    js.configs.recommended,
    {
        files: ['**/*.js'],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: 'script',
            globals: {
                ...globals.browser,
                Module: 'writable',
                HEAPU8: 'readonly',
                UTF8ToString: 'readonly',
            },
        },
    },
];
