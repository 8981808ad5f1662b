import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// Untrusted text (registry values, release notes, AI answers, file names) reaches the page;
// it is shown as text only, so every way of handing a string to the HTML parser is refused.
const noHtmlInjection = [
  {
    selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']",
    message: 'Render untrusted text as text; dangerouslySetInnerHTML is not allowed.',
  },
  {
    selector: "Property[key.name='dangerouslySetInnerHTML']",
    message: 'Render untrusted text as text; dangerouslySetInnerHTML is not allowed.',
  },
  {
    selector: "JSXAttribute[name.name='srcDoc']",
    message: 'An iframe document from a string is not allowed.',
  },
  {
    selector: "MemberExpression[property.name=/^(innerHTML|outerHTML)$/]",
    message: 'Use textContent or React; innerHTML and outerHTML are not allowed.',
  },
  {
    selector: "MemberExpression[computed=true][property.value=/^(innerHTML|outerHTML)$/]",
    message: 'Use textContent or React; innerHTML and outerHTML are not allowed.',
  },
  {
    selector: "CallExpression[callee.property.name=/^(insertAdjacentHTML|createContextualFragment)$/]",
    message: 'Parsing strings as HTML is not allowed.',
  },
];

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'no-restricted-syntax': ['error', ...noHtmlInjection],
      'no-restricted-properties': [
        'error',
        { object: 'document', property: 'write', message: 'Parsing strings as HTML is not allowed.' },
        { object: 'document', property: 'writeln', message: 'Parsing strings as HTML is not allowed.' },
      ],
    },
  },
);
