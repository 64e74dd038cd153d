// Copies the Material icons that Kellora's screens use into assets/icons, with their licence.
// Only these are kept; add a name here and run `npm install && npm run icons` to add one.
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, "node_modules/@material-design-icons/svg");
const target = join(here, "../../assets/icons");

const filled = [
    "arrow_back", "arrow_forward", "download", "image", "stop", "videocam", "folder", "folder_copy", "folder_open", "mobile_off",
    "phone_iphone", "photo_album", "photo_library", "refresh", "swap_horiz",
];
const outlined = ["home", "info", "photo_album", "photo_library"];

mkdirSync(target, { recursive: true });
for (const name of filled) copyFileSync(join(source, "filled", `${name}.svg`), join(target, `${name}.svg`));
for (const name of outlined)
    copyFileSync(join(source, "outlined", `${name}.svg`), join(target, `${name}_outlined.svg`));
copyFileSync(join(source, "LICENSE"), join(target, "LICENSE"));
console.log(`copied ${filled.length + outlined.length} icons into ${target}`);
