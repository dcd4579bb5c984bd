// World positions of a glTF file's joints as three.js plays it:
//   node joint_positions.mjs FILE.glb|FILE.gltf --times t1,t2,... [--list]
// Loads the file with GLTFLoader, plays its first animation with an
// AnimationMixer at each time (seconds) and prints the world position of
// every joint of the first skin (every node where there is none) as JSON:
// {name: [[x, y, z] per time]} with the names as the file spells them, or
// with --list [{"node": index, "name": name, "parent": node index or null,
// "children": [node indices], "positions": [...]}] in the skin's order,
// which keeps repeated names apart and gives the node tree.
import { fail, loadGltf, sampleWorldPositions, skinJoints } from "./three_node.mjs";

const usage = "usage: node joint_positions.mjs FILE --times t1,t2,... [--list]";
const args = process.argv.slice(2);
let file = null;
let times = null;
let list = false;
for (let i = 0; i < args.length; ++i) {
    if (args[i] === "--times" && i + 1 < args.length) {
        times = args[++i].split(",").map(Number);
        if (times.some((t) => !Number.isFinite(t))) fail("times must be numbers: " + args[i]);
    } else if (args[i] === "--list") {
        list = true;
    } else if (file === null && !args[i].startsWith("--")) {
        file = args[i];
    } else {
        fail(usage);
    }
}
if (file === null || times === null) fail(usage);

let gltf;
try {
    gltf = await loadGltf(file);
} catch (error) {
    fail(file + ": three.js cannot load it: " + (error?.message ?? error));
}
if (gltf.animations.length === 0) fail(file + ": no animation");
const joints = await skinJoints(gltf);
const positions = sampleWorldPositions(gltf.scene, gltf.animations[0], joints.map((j) => j.object), times);
if (list) {
    const nodes = gltf.parser.json.nodes;
    const parents = new Map();
    nodes.forEach((node, index) => (node.children ?? []).forEach((child) => parents.set(child, index)));
    process.stdout.write(JSON.stringify(joints.map((joint, index) => ({
        node: joint.node,
        name: joint.name,
        parent: parents.get(joint.node) ?? null,
        children: nodes[joint.node].children ?? [],
        positions: positions[index],
    }))) + "\n");
} else {
    const byName = {};
    joints.forEach((joint, index) => {
        if (Object.hasOwn(byName, joint.name)) fail(file + ": joint name \"" + joint.name + "\" repeats; use --list");
        byName[joint.name] = positions[index];
    });
    process.stdout.write(JSON.stringify(byName) + "\n");
}
