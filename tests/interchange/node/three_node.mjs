// three.js under Node.js for the glTF checks: the little of the browser
// that GLTFLoader and GLTFExporter use on files without textures, and the
// sampling of joint world positions through AnimationMixer.
import { readFileSync } from "node:fs";
import path from "node:path";
import * as THREE from "three";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";

// GLTFExporter reads its Blobs back with a FileReader, which Node.js lacks
// (it has Blob itself). Only the calls the exporter makes are provided.
if (typeof globalThis.FileReader === "undefined") {
    globalThis.FileReader = class FileReader {
        constructor() {
            this.result = null;
            this.error = null;
            this.onload = null;
            this.onloadend = null;
            this.onerror = null;
        }

        _finish(promise) {
            promise.then(
                (result) => {
                    this.result = result;
                    this.onload?.({ target: this });
                    this.onloadend?.({ target: this });
                },
                (error) => {
                    this.error = error;
                    this.onerror?.({ target: this });
                    this.onloadend?.({ target: this });
                });
        }

        readAsArrayBuffer(blob) {
            this._finish(blob.arrayBuffer());
        }

        readAsDataURL(blob) {
            this._finish(blob.arrayBuffer().then((buffer) =>
                "data:" + (blob.type || "application/octet-stream") + ";base64," +
                Buffer.from(buffer).toString("base64")));
        }
    };
}

// FileLoader, which reads a .gltf's buffers (data: URIs here, below) with
// fetch, reports progress with ProgressEvent, which Node.js lacks.
if (typeof globalThis.ProgressEvent === "undefined") {
    globalThis.ProgressEvent = class ProgressEvent extends Event {
        constructor(type, { lengthComputable = false, loaded = 0, total = 0 } = {}) {
            super(type);
            this.lengthComputable = lengthComputable;
            this.loaded = loaded;
            this.total = total;
        }
    };
}

// A .gltf's buffers beside it become data: URIs before parsing, since
// Node's fetch does not read file: URLs; a .glb is parsed as it is.
function readAsset(file) {
    const bytes = readFileSync(file);
    if (bytes.length >= 4 && bytes.toString("latin1", 0, 4) === "glTF") {
        return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
    }
    const json = JSON.parse(bytes.toString("utf8"));
    const folder = path.dirname(path.resolve(file));
    for (const buffer of json.buffers ?? []) {
        if (buffer.uri !== undefined && !buffer.uri.startsWith("data:")) {
            const data = readFileSync(path.resolve(folder, decodeURIComponent(buffer.uri)));
            buffer.uri = "data:application/octet-stream;base64," + data.toString("base64");
        }
    }
    return JSON.stringify(json);
}

// Parses a .glb or .gltf file with GLTFLoader.parse.
export function loadGltf(file) {
    const data = readAsset(file);
    return new Promise((resolve, reject) => new GLTFLoader().parse(data, "", resolve, reject));
}

// The joints of the file's first skin, in its order, as [{node, name,
// object}] with the names as the file spells them (three.js sanitises the
// objects' own names); all nodes, in file order, where there is no skin.
export async function skinJoints(gltf) {
    const json = gltf.parser.json;
    const indices = json.skins?.length ? json.skins[0].joints : (json.nodes ?? []).map((_, index) => index);
    const joints = [];
    for (const node of indices) {
        const object = await gltf.parser.getDependency("node", node);
        joints.push({ node, name: json.nodes[node].name ?? "", object });
    }
    return joints;
}

// Plays `clip` on `root` with an AnimationMixer at each of `times` (in
// seconds, held at the clip's end past it) and returns, per joint, its
// world position at each time: [[[x, y, z] per time] per joint].
export function sampleWorldPositions(root, clip, objects, times) {
    const mixer = new THREE.AnimationMixer(root);
    const action = mixer.clipAction(clip);
    action.setLoop(THREE.LoopOnce, 1);
    action.clampWhenFinished = true;
    action.play();
    const positions = objects.map(() => []);
    const at = new THREE.Vector3();
    for (const time of times) {
        // Reset first: an action held at the clip's end stays paused there,
        // and would ignore the times after it.
        action.reset();
        mixer.setTime(time);
        root.updateMatrixWorld(true);
        objects.forEach((object, index) => {
            object.getWorldPosition(at);
            positions[index].push([at.x, at.y, at.z]);
        });
    }
    mixer.stopAllAction();
    mixer.uncacheRoot(root);
    return positions;
}

export function fail(message, status = 2) {
    process.stderr.write(message + "\n");
    process.exit(status);
}
