// Validates JSON Feed files with ajv against the JSON Feed 1.1 schema of the jsonfeed-schema package,
// formats included (URIs must be absolute, dates RFC 3339). Run by tests/feed_command_test.cpp.
// Usage: node check_json_feed.mjs FILE...  Prints each file's errors; exits 1 when one is invalid.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import Ajv from 'ajv';
import addFormats from 'ajv-formats';

const require = createRequire(import.meta.url);
const schema = require('jsonfeed-schema/v1.1');

const ajv = new Ajv({ allErrors: true });
addFormats(ajv);
const validate = ajv.compile(schema);

let failed = false;
for (const file of process.argv.slice(2)) {
  const feed = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (validate(feed)) continue;
  failed = true;
  for (const error of validate.errors) console.log(`${file}: ${error.instancePath || '/'} ${error.message}`);
}
process.exit(failed ? 1 : 0);
