// The CJK-friendly emphasis rule for markdown-it, as the global the page's engine reads.
import plugin from 'markdown-it-cjk-friendly';

window.markdownitCjkFriendly = plugin;
