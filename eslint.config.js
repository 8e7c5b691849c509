import js from '@eslint/js';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import importX from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// Pure layers must stay free of React and of the screens, so they can be
// tested alone and reused by the local stack.
const noReact = {
  paths: [
    { name: 'react', message: 'This layer is framework-free; put React in a hook or component.' },
    { name: 'react-dom', message: 'This layer is framework-free.' },
  ],
  patterns: [
    { group: ['**/screens/**', '**/components/**'], message: 'Pure code must not import screens.' },
  ],
};

export default tseslint.config(
  { ignores: ['dist/**', '.cache/**', 'node_modules/**', 'shell/build*/**', '**/*.d.mts'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'import-x': importX, 'react-hooks': reactHooks },
    settings: {
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: './tsconfig.json' })],
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'import-x/no-self-import': 'error',
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_' },
      ],
      '@typescript-eslint/consistent-type-imports': 'error',
    },
  },
  {
    files: [
      'packages/rooms/src/**/*.ts',
      'packages/board/src/*.ts',
      'src/lib/**/*.ts',
      'src/ai/!(use)*.ts',
      'src/ai/*/!(use)*.ts',
      'src/call/!(use)*.ts',
      'src/app/!(use)*.ts',
    ],
    ignores: ['**/*.test.ts', 'src/ai/**/use*.ts', 'src/call/use*.ts', 'src/app/use*.ts'],
    rules: { 'no-restricted-imports': ['error', noReact] },
  },
  {
    // Packages are shared with the local stack and must never reach into the app.
    files: ['packages/**/*.{ts,tsx}', 'services/**/*.ts'],
    ignores: ['**/*.test.ts', '**/*.e2e.ts'],
    rules: {
      'import-x/no-restricted-paths': [
        'error',
        {
          zones: [
            {
              target: ['./packages', './services'],
              from: './src',
              message: 'Packages never import the app.',
            },
          ],
        },
      ],
    },
  },
);
