// Checks glTF files with the Khronos glTF validator:
//   node validate.mjs FILE...
// Prints one JSON line per file, {"file", "errors", "warnings", "infos",
// "hints", "messages": [{"code", "severity", "pointer", "message"}]}, and
// exits 1 when any file has an error or a warning (2 when a file cannot be
// read or is neither glTF nor GLB). A .gltf's external buffers and images
// are read from beside it, so that their bytes are validated too.
import { readFile } from "node:fs/promises";
import path from "node:path";
import validator from "gltf-validator";

const SEVERITIES = ["error", "warning", "info", "hint"];

async function validate(file) {
    const bytes = new Uint8Array(await readFile(file));
    const folder = path.dirname(path.resolve(file));
    const report = await validator.validateBytes(bytes, {
        uri: path.basename(file),
        maxIssues: 0,
        writeTimestamp: false,
        externalResourceFunction: async (uri) => {
            // Only files beside the asset: a URI that climbs out of its
            // folder or names a scheme is refused rather than followed.
            const name = decodeURIComponent(uri);
            const resolved = path.resolve(folder, name);
            if (/^[a-z][a-z0-9+.-]*:/i.test(name) || path.relative(folder, resolved).startsWith("..")) {
                throw new Error("external resource outside the asset's folder: " + uri);
            }
            return new Uint8Array(await readFile(resolved));
        },
    });
    const issues = report.issues;
    return {
        file,
        errors: issues.numErrors,
        warnings: issues.numWarnings,
        infos: issues.numInfos,
        hints: issues.numHints,
        messages: issues.messages.map((m) => ({
            code: m.code,
            severity: SEVERITIES[m.severity] ?? String(m.severity),
            pointer: m.pointer ?? null,
            message: m.message,
        })),
    };
}

const files = process.argv.slice(2);
if (files.length === 0) {
    process.stderr.write("usage: node validate.mjs FILE...\n");
    process.exit(2);
}
let status = 0;
for (const file of files) {
    try {
        const result = await validate(file);
        process.stdout.write(JSON.stringify(result) + "\n");
        if (result.errors > 0 || result.warnings > 0) status = Math.max(status, 1);
    } catch (error) {
        process.stdout.write(JSON.stringify({ file, failure: String(error?.message ?? error) }) + "\n");
        status = 2;
    }
}
process.exit(status);
