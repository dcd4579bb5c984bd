// A small animated skeleton made in three.js and written by its own
// GLTFExporter, so that readers of glTF can be checked against what
// three.js means by it:
//   node export_skeleton.mjs OUT.glb [--skeleton-only]
// Writes a binary glTF with five bones (rest rotations and offsets, the
// units metres), a box per bone skinned rigidly to it (none with
// --skeleton-only), and one clip "Wave" of quaternion tracks and the root's
// position track. Prints, as JSON, {"times": [...], "positions": {name:
// [[x, y, z] per time]}, "parents": {name: parent name or null}}: the bones'
// world positions as three.js poses them at the clip's keyframe times and
// halfway between them.
import { writeFileSync } from "node:fs";
import * as THREE from "three";
import { GLTFExporter } from "three/addons/exporters/GLTFExporter.js";
import { fail, sampleWorldPositions } from "./three_node.mjs";

const args = process.argv.slice(2);
const skeletonOnly = args.includes("--skeleton-only");
const outputs = args.filter((a) => a !== "--skeleton-only");
if (outputs.length !== 1 || outputs[0].startsWith("--")) fail("usage: node export_skeleton.mjs OUT.glb [--skeleton-only]");

const euler = (x, y, z) => new THREE.Quaternion().setFromEuler(new THREE.Euler(x, y, z, "ZXY"));

// name, parent, offset (metres), rest rotation
const BONES = [
    ["Hips", null, [0.1, 0.9, -0.05], euler(0, 0.3, 0)],
    ["Spine", "Hips", [0, 0.25, 0.02], euler(0.1, 0, 0)],
    ["Head", "Spine", [0, 0.3, 0], new THREE.Quaternion()],
    ["LeftArm", "Spine", [0.2, 0.2, 0], euler(0, 0, -1.2)],
    ["Left Hand", "LeftArm", [0, 0.28, 0], euler(0.2, 0.4, 0)],
];
const bones = new Map();
for (const [name, parent, offset, rest] of BONES) {
    const bone = new THREE.Bone();
    bone.name = name;
    bone.position.fromArray(offset);
    bone.quaternion.copy(rest);
    bones.set(name, bone);
    if (parent !== null) bones.get(parent).add(bone);
}
const root = bones.get("Hips");
const boneList = [...bones.values()];

const scene = new THREE.Scene();
scene.name = "Figure";
if (skeletonOnly) {
    scene.add(root);
} else {
    // A thin box from each bone's origin to each of its children's, on the
    // bone alone; leaves get a short box along their own Y.
    scene.updateMatrixWorld(true);
    root.updateMatrixWorld(true);
    const parts = [];
    boneList.forEach((bone, index) => {
        const ends = bone.children.length ? bone.children.map((c) => c.position.clone()) : [new THREE.Vector3(0, 0.1, 0)];
        for (const end of ends) {
            const length = end.length();
            const box = new THREE.BoxGeometry(0.04, length, 0.04);
            box.translate(0, length / 2, 0);
            box.applyQuaternion(new THREE.Quaternion().setFromUnitVectors(new THREE.Vector3(0, 1, 0), end.clone().normalize()));
            box.applyMatrix4(bone.matrixWorld);
            const count = box.attributes.position.count;
            box.setAttribute("skinIndex", new THREE.Uint16BufferAttribute(new Array(count * 4).fill(0).map((_, k) => (k % 4 === 0 ? index : 0)), 4));
            box.setAttribute("skinWeight", new THREE.Float32BufferAttribute(new Array(count * 4).fill(0).map((_, k) => (k % 4 === 0 ? 1 : 0)), 4));
            box.deleteAttribute("uv");
            parts.push(box.toNonIndexed());
        }
    });
    const geometry = mergeGeometries(parts);
    const material = new THREE.MeshBasicMaterial({ color: 0xf2c14e });
    const mesh = new THREE.SkinnedMesh(geometry, material);
    mesh.name = "FigureMesh";
    mesh.add(root);
    mesh.bind(new THREE.Skeleton(boneList), new THREE.Matrix4());
    scene.add(mesh);
}

function mergeGeometries(parts) {
    const merged = new THREE.BufferGeometry();
    for (const name of ["position", "normal", "skinIndex", "skinWeight"]) {
        const first = parts[0].attributes[name];
        const values = parts.flatMap((p) => Array.from(p.attributes[name].array));
        const Kind = first.array.constructor;
        merged.setAttribute(name, new THREE.BufferAttribute(new Kind(values), first.itemSize));
    }
    return merged;
}

// The clip: uneven keyframe times, a turn of the root about Y, waves of the
// spine and the arm, and a path of the root.
const TIMES = [0, 0.25, 0.75, 1.0];
const turns = {
    Hips: [euler(0, 0.3, 0), euler(0, 0.9, 0.1), euler(0.2, 1.8, 0), euler(0, 2.6, -0.1)],
    Spine: [euler(0.1, 0, 0), euler(0.4, 0.2, 0), euler(-0.3, 0, 0.2), euler(0.1, -0.3, 0)],
    LeftArm: [euler(0, 0, -1.2), euler(0.5, 0, -0.4), euler(0, 0.7, 0.6), euler(-0.4, 0, -1.5)],
    "Left Hand": [euler(0.2, 0.4, 0), euler(1.1, 0, 0), euler(0.2, -0.5, 0.3), euler(0, 0, 0.9)],
};
const tracks = Object.entries(turns).map(([name, quaternions]) =>
    new THREE.QuaternionKeyframeTrack(name + ".quaternion", TIMES, quaternions.flatMap((q) => q.toArray())));
tracks.push(new THREE.VectorKeyframeTrack("Hips.position", TIMES,
    [0.1, 0.9, -0.05, 0.3, 0.95, 0.1, 0.6, 0.88, 0.4, 0.9, 0.92, 0.6]));
const clip = new THREE.AnimationClip("Wave", -1, tracks);

// Positions first: the exporter leaves the scene as it found it, but the
// mixer's bindings would leave the last pose behind.
const times = [];
TIMES.forEach((t, i) => {
    times.push(t);
    if (i + 1 < TIMES.length) times.push((t + TIMES[i + 1]) / 2);
});
const world = sampleWorldPositions(scene, clip, boneList, times);
const positions = {};
const parents = {};
boneList.forEach((bone, index) => {
    positions[bone.name] = world[index];
    parents[bone.name] = bone.parent?.isBone ? bone.parent.name : null;
});

const result = await new GLTFExporter().parseAsync(scene, { binary: true, animations: [clip] });
writeFileSync(outputs[0], Buffer.from(result));
process.stdout.write(JSON.stringify({ times, positions, parents }) + "\n");
