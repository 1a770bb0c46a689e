// The main page's GIF pieces as one script, for pages that load them alone.
import * as gif from "../gif/gif_front";

Object.assign(window, { QivoGif: { ...gif } });
